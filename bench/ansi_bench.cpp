// The receive thread's cost of a text stream in the ANSI terminal against
// the grid's interpreter: the same lines (0..120 printable characters, CR
// LF) in blocks of 64 bytes as the line gives them, the notifications taken
// off the queue as the window would. No drawing: bench/drain_bench.py
// --ansi measures the whole program.
//
//   build/bench/ansi_bench [MB]        default 20
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ansi/ansi.h"
#include "core/interpret.h"
#include "core/tap.h"
#include "morvex.h"
#include "platform/pm/calls.h"
#include "tests/support/sink.h"

static void Drain(void) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
    }
}

static double Run(const std::string &data, bool fAnsi) {
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < data.size(); i += CB_RECEIVE_BLOCK) {
        size_t cb = data.size() - i < CB_RECEIVE_BLOCK ? data.size() - i : CB_RECEIVE_BLOCK;
        const BYTE *pb = (const BYTE *)data.data() + i;
        if (fAnsi)
            TapReceived(pb, (ULONG)cb);
        else
            InterpretBlock(pb, (ULONG)cb);
        if ((i / CB_RECEIVE_BLOCK) % 8 == 0) Drain();
    }
    Drain();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char **argv) {
    double mb = argc > 1 ? atof(argv[1]) : 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HMQ hmq;
    if (!OpenSinkWindow("BenchSink", &hmq)) return 1;
    fLoopback = 1;
    std::string data;
    unsigned seed = 1;
    while (data.size() < mb * 1e6) {
        seed = seed * 1103515245 + 12345;
        size_t n = (seed >> 16) % 121;
        for (size_t k = 0; k < n; k++) data += (char)(0x20 + ((seed >> (k % 16)) + k) % 95);
        data += "\r\n";
    }
    double tGrid = Run(data, false);
    SetAnsiMode(TRUE);
    double tAnsi = Run(data, true);
    printf("%.1f MB: grid %.1f MB/s, ANSI %.1f MB/s, ANSI takes %.2fx the grid's time\n",
           data.size() / 1e6, data.size() / 1e6 / tGrid, data.size() / 1e6 / tAnsi, tAnsi / tGrid);
    return 0;
}
