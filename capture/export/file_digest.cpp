/*
 * Computes SHA-256 with OpenSSL's EVP interface in 1 MiB blocks, and formats one sha256sum line.
 * The path overload opens an InputFile and hands it to the other overload. That overload reads
 * from offset 0 to the size recorded at open, checking `stopped` before each block and reporting
 * progress after it. Every failure returns an empty string and sets *error.
 */
#include "file_digest.h"

#include "input_file.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>

#include <memory>
#include <vector>

namespace tolvin {

namespace {

// Deleter for unique_ptr, so the EVP context is freed on every return path.
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

}  // namespace

QString sha256OfFile(const QString& path, QString* error, const std::function<void(double)>& progress)
{
    const InputFile file(path);
    if (!file.isOpen()) {
        *error = file.errorText();
        return {};
    }
    return sha256OfFile(file, error, progress);
}

QString sha256OfFile(const InputFile& file, QString* error, const std::function<void(double)>& progress,
                     const std::function<bool()>& stopped)
{
    const MdContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        *error = QStringLiteral("無法計算校驗值");
        return {};
    }
    // The file is read once from start to end: the system may read ahead.
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<char> block(1 << 20);
    const int64_t size = file.sizeAtOpen();
    // Reading stops at sizeAtOpen, so bytes appended later are left out. A 2.5 MiB file is read as
    // blocks of 1, 1 and 0.5 MiB, reporting 0.4, 0.8 and 1.0. An empty file skips the loop and
    // gives the digest of no bytes.
    for (int64_t at = 0; at < size;) {
        if (stopped && stopped()) {
            *error = QStringLiteral("已取消");
            return {};
        }
        const int64_t n = std::min<int64_t>(int64_t(block.size()), size - at);
        if (!file.readAt(at, block.data(), n)) {
            *error = QStringLiteral("讀取時發生錯誤");
            return {};
        }
        if (EVP_DigestUpdate(context.get(), block.data(), size_t(n)) != 1) {
            *error = QStringLiteral("無法計算校驗值");
            return {};
        }
        at += n;
        if (progress) progress(double(at) / double(size));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        *error = QStringLiteral("無法計算校驗值");
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QByteArray digestLine(const QString& hex, const QString& name)
{
    QByteArray bytes = QFile::encodeName(name);
    // A name a\b is written as a\\b on a line that starts with a backslash, matching what
    // sha256sum writes.
    const bool escaped = bytes.contains('\\') || bytes.contains('\n');
    if (escaped) bytes.replace("\\", "\\\\").replace("\n", "\\n");
    return (escaped ? QByteArray("\\") : QByteArray()) + hex.toLatin1() + "  " + bytes + '\n';
}

}  // namespace tolvin
