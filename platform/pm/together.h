// Keeping a queue's owner and the thread that floods it with posts on one
// processor while the flood lasts (together.cpp).
#pragma once

namespace pm {

// The calling thread's id, as the kernel knows it (cached per thread).
int ThisThreadId();
// Binds the calling thread and thread `other` (of this process) to the
// processor the caller runs on; what each was allowed before is kept.
// False when it could not (the thread is gone, the system refused).
bool RunTogether(int other);
// Gives both threads of RunTogether back what they were allowed before.
void RunApart();

}  // namespace pm
