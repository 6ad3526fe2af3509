// Writes the manual pages and the bash completion of Vistrel from the help texts of vistrel-cli, at build time:
//
//     vistrel-make-docs <folder>     vistrel-cli.1, vistrel.1 and vistrel-cli.bash-completion in <folder>

#include "CBashCompletion.h"
#include "CManPage.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

bool write(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush()) {
        QTextStream(stderr) << "vistrel-make-docs: cannot write " << path << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: vistrel-make-docs <folder>\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "vistrel-make-docs: cannot make " << folder.path() << '\n';
        return 1;
    }
    const QString version = QStringLiteral(VISTREL_VERSION);
    bool ok = write(folder.filePath(QStringLiteral("vistrel-cli.1")), CManPage::cliPage(version));
    ok &= write(folder.filePath(QStringLiteral("vistrel.1")), CManPage::windowPage(version));
    ok &= write(folder.filePath(QStringLiteral("vistrel-cli.bash-completion")), CBashCompletion::script());
    return ok ? 0 : 1;
}
