#include "engine/source/avi_scan.h"

#include "input_file.h"

namespace tolvin::engine {

namespace {

// Plain reads rather than a mapping: touching a mapped file whose medium is
// gone (a pulled card) kills the process, a read merely fails.
class InputFileBytes : public AviBytes {
public:
    explicit InputFileBytes(const QString& path) : m_file(path) {}
    bool isOpen() const { return m_file.isOpen(); }
    int64_t size() const override { return m_file.sizeAtOpen(); }
    bool readAt(int64_t offset, void* to, int64_t n) override { return m_file.readAt(offset, to, n); }

private:
    InputFile m_file;
};

}  // namespace

AviLayout readAviLayout(const QString& path)
{
    InputFileBytes file(path);
    return file.isOpen() ? readAviLayout(file) : AviLayout{};
}

AviWalk walkAviChunks(const QString& path, const AviLayout& layout, int videoStream, KeyFrameRule rule,
                      const std::function<bool()>& keepGoing)
{
    InputFileBytes file(path);
    if (!file.isOpen()) {
        AviWalk walk;
        walk.chunks.resize(layout.streams.size());
        return walk;
    }
    return walkAviChunks(file, layout, videoStream, rule, keepGoing);
}

}  // namespace tolvin::engine
