#include "file_digest.h"

#include "input_file.h"

#include <QCryptographicHash>
#include <QFile>

#include <vector>

namespace tolvin {

QString sha256OfFile(const QString& path, QString* error, const std::function<void(double)>& progress)
{
    const InputFile file(path);
    if (!file.isOpen()) {
        *error = file.errorText();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> block(1 << 20);
    const int64_t size = file.currentSize();
    for (int64_t at = 0; at < size;) {
        const int64_t n = std::min<int64_t>(int64_t(block.size()), size - at);
        if (!file.readAt(at, block.data(), n)) {
            *error = QStringLiteral("讀取時發生錯誤");
            return {};
        }
        hash.addData(QByteArrayView(block.data(), qsizetype(n)));
        at += n;
        if (progress) progress(double(at) / double(size));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray digestLine(const QString& hex, const QString& name)
{
    QByteArray bytes = QFile::encodeName(name);
    const bool escaped = bytes.contains('\\') || bytes.contains('\n');
    if (escaped) bytes.replace("\\", "\\\\").replace("\n", "\\n");
    return (escaped ? QByteArray("\\") : QByteArray()) + hex.toLatin1() + "  " + bytes + '\n';
}

}  // namespace tolvin
