// Writes the program's icon (resource 1000, the picture the frame and the
// About box show) as PNG files for the desktop's icon theme:
//
//   morvex-icon DIR SIZE...     DIR/SIZExSIZE/apps/morvex.png for each size
//
// The icon is drawn on a grid of pixels, so it is scaled by whole multiples
// without smoothing, and only the last step down to a size that is no such
// multiple is smoothed.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "morvex.h"
#include "platform/pm/resources.h"
#include "resources/ids.h"

static QImage Scaled(const QImage &icon, int size) {
    const int factor = (size + icon.width() - 1) / icon.width();
    QImage big = icon.scaled(icon.width() * factor, icon.height() * factor, Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    if (big.width() == size) return big;
    return big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    WinSetResources(&resProgram);
    const QImage icon = pm::IconImage(ID_RESOURCE);
    if (icon.isNull() || icon.width() != icon.height()) {
        std::fprintf(stderr, "morvex-icon: the program has no square icon %d\n", ID_RESOURCE);
        return 1;
    }
    for (int i = 2; i < argc; i++) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "morvex-icon: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString file = dir + "/morvex.png";
        if (!QDir().mkpath(dir) || !Scaled(icon, size).save(file, "PNG")) {
            std::fprintf(stderr, "morvex-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
