// SafeFile: what stands at the target name decides whether a write is made,
// nothing is ever written through a link or onto a FIFO, device, socket or
// folder, and the cache's private folders.
#include "safe_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

namespace tolvin {
namespace {

// The kinds of entry plant() can put at the target name; None leaves the name free.
enum class Entry { None, File, LinkToFile, DanglingLink, LinkToDevice, Device, Fifo, Socket, Folder };

// Gives an empty array when the file cannot be opened, so a missing or unreadable file fails the
// byte comparisons instead of stopping the test.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat describes a symbolic link itself, not what it points to. nullopt means nothing stands at
// the path, which is how the dangling link's target is shown never to have been made.
std::optional<struct stat> lookAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return info;
}

// Each test gets a fresh temporary tree: "out" holds the target name, and "elsewhere" holds
// everything a planted link can point to.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        QDir(m_tmp.path()).mkpath("out");
        QDir(m_tmp.path()).mkpath("elsewhere");
        // A read-only file that a link at the target name points to.
        QFile victim(victimPath());
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("victim");
        victim.close();
        // Mode 0444 is checked again after every write, so a write through a link that changed the
        // file's permissions or replaced it shows up.
        ASSERT_EQ(::chmod(QFile::encodeName(victimPath()).constData(), 0444), 0);
        // Succeeds only for a process allowed to make devices. m_ownDevice then makes devicePath
        // pick this device instead of /dev/null.
        m_ownDevice = ::mknod(QFile::encodeName(m_tmp.filePath("elsewhere/null")).constData(), S_IFCHR | 0666,
                              makedev(1, 3)) == 0;
    }
    QString target() const { return m_tmp.filePath("out/name.png"); }
    QString victimPath() const { return m_tmp.filePath("elsewhere/victim"); }
    QString danglingPath() const { return m_tmp.filePath("elsewhere/made-through-a-link"); }
    // A character device for links to point to: a null device of the test's
    // own where this process may make one (root), so that a broken write never
    // touches the system's; else /dev/null, which such a process cannot replace.
    QString devicePath() const { return m_ownDevice ? m_tmp.filePath("elsewhere/null") : QStringLiteral("/dev/null"); }

    // Puts `entry` at the target name; false when this system cannot (the case is skipped).
    bool plant(Entry entry)
    {
        // The name is encoded once, because symlink, mknod, mkfifo and bind take the raw
        // file-system bytes.
        const QByteArray name = QFile::encodeName(target());
        switch (entry) {
        case Entry::None:
            return true;
        case Entry::File: {
            QFile file(target());
            // Counts as planted only if all three bytes were written.
            return file.open(QIODevice::WriteOnly) && file.write("old") == 3;
        }
        case Entry::LinkToFile:
            return ::symlink(QFile::encodeName(victimPath()).constData(), name.constData()) == 0;
        case Entry::DanglingLink:
            return ::symlink(QFile::encodeName(danglingPath()).constData(), name.constData()) == 0;
        case Entry::LinkToDevice:
            return ::symlink(QFile::encodeName(devicePath()).constData(), name.constData()) == 0;
        case Entry::Device:
            return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
        case Entry::Fifo:
            return ::mkfifo(name.constData(), 0600) == 0;
        case Entry::Socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path must also hold the terminating zero left by the zero-initialised address,
            // so a name that would fill it is refused and that case is reported as not plantable.
            if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            // bind creates the socket's entry in the file system. Closing the descriptor
            // afterwards leaves that entry at the target name, which is all the test needs.
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return bound;
        }
        case Entry::Folder:
            return QDir().mkdir(target());
        }
        // Reached only for a value outside the enumerators.
        return false;
    }

    QTemporaryDir m_tmp;
    bool m_ownDevice = false;
};

// Each case rebuilds "out" empty, plants one entry and calls writeFileSafely. A refusal must leave
// an entry of the same type and inode at the name. A write must leave a regular file holding the
// new bytes. Either way nothing a link points to may change.
TEST_F(SafeFileTest, WritesANewFileAndNeverThroughALinkOrOntoASpecialFile)
{
    using E = ExistingEntry;
    struct Case {
        const char* what;
        Entry entry;
        E existing;
        const char* refusal;  // part of the message; null: written
    };
    // Refusals are matched by substring, so each case pins only the word naming the kind of entry.
    // With ReplaceEntry, links and FIFOs are replaced, but a folder is still refused.
    const Case cases[] = {
        {"free name", Entry::None, E::ReplaceFile, nullptr},
        {"free name, nothing replaced", Entry::None, E::Keep, nullptr},
        {"regular file replaced", Entry::File, E::ReplaceFile, nullptr},
        {"regular file kept", Entry::File, E::Keep, "已經存在"},
        {"link to a file", Entry::LinkToFile, E::ReplaceFile, "符號連結"},
        {"link to a file, nothing replaced", Entry::LinkToFile, E::Keep, "符號連結"},
        {"dangling link", Entry::DanglingLink, E::ReplaceFile, "符號連結"},
        {"link to a device", Entry::LinkToDevice, E::ReplaceFile, "符號連結"},
        {"character device", Entry::Device, E::ReplaceFile, "裝置"},
        {"FIFO", Entry::Fifo, E::ReplaceFile, "管線"},
        {"socket", Entry::Socket, E::ReplaceFile, "通訊端"},
        {"folder", Entry::Folder, E::ReplaceFile, "資料夾"},
        // A cache entry of the program's own: the link itself is replaced.
        {"cache entry: link to a file", Entry::LinkToFile, E::ReplaceEntry, nullptr},
        {"cache entry: dangling link", Entry::DanglingLink, E::ReplaceEntry, nullptr},
        {"cache entry: FIFO", Entry::Fifo, E::ReplaceEntry, nullptr},
        {"cache entry: folder", Entry::Folder, E::ReplaceEntry, "資料夾"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing and remaking "out" between cases clears whatever the previous case planted, a
        // folder or socket included.
        QDir(m_tmp.filePath("out")).removeRecursively();
        ASSERT_TRUE(QDir(m_tmp.path()).mkdir("out"));
        if (!plant(c.entry)) {
            // Only the device case may be skipped, and only for a process that is not root. Any
            // other failure to plant fails the test.
            if (c.entry == Entry::Device && ::geteuid() != 0) continue;  // only root makes devices
            ADD_FAILURE() << "cannot make the entry";
            continue;
        }
        // Taken before the write, so that a refusal can be shown to have left the very same entry
        // in place.
        const std::optional<struct stat> before = lookAt(target());

        QString error;
        const bool written = writeFileSafely(target(), "new", c.existing, &error);

        // What any link pointed to is untouched, and nothing was made through one.
        EXPECT_EQ(bytesOf(victimPath()), QByteArray("victim"));
        // The permission bits must still be 0444, which catches a chmod made through a link.
        EXPECT_EQ(lookAt(victimPath())->st_mode & 07777, 0444u);
        // The dangling link's target must still be absent, so the write created no file by
        // following the link.
        EXPECT_FALSE(lookAt(danglingPath()));
        const std::optional<struct stat> device = lookAt(devicePath());
        ASSERT_TRUE(device);
        // The device a link points to must still be a character device, not replaced by a regular
        // file.
        EXPECT_TRUE(S_ISCHR(device->st_mode));
        if (c.refusal) {
            EXPECT_FALSE(written);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
            // The error names the target path as well as the kind of entry.
            EXPECT_TRUE(error.contains(target())) << error.toStdString();
            const std::optional<struct stat> after = lookAt(target());
            ASSERT_TRUE(after);
            EXPECT_EQ(after->st_mode & S_IFMT, before->st_mode & S_IFMT);
            // The same inode shows the refused entry was neither removed and remade nor renamed
            // over.
            EXPECT_EQ(after->st_ino, before->st_ino);
        } else {
            EXPECT_TRUE(written) << error.toStdString();
            const std::optional<struct stat> after = lookAt(target());
            ASSERT_TRUE(after);
            // Because lstat is used, this proves a regular file stands at the name and not a link
            // to one.
            EXPECT_TRUE(S_ISREG(after->st_mode));
            EXPECT_EQ(bytesOf(target()), QByteArray("new"));
        }
        // No temporary file is left.
        EXPECT_EQ(QDir(m_tmp.filePath("out"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"name.png"});
    }
}

// The link is planted after open and write but before commit, so the refusal can only come from
// the check made at the rename. Afterwards the temporary file is gone and only the link remains
// under the name.
TEST_F(SafeFileTest, ALinkPlantedWhileWritingIsRefusedAtTheRename)
{
    SafeFile file;
    QString error;
    ASSERT_TRUE(file.open(target(), ExistingEntry::ReplaceFile, &error)) << error.toStdString();
    ASSERT_TRUE(file.write(QByteArray("new"), &error));
    ASSERT_TRUE(plant(Entry::LinkToFile));
    EXPECT_FALSE(file.commit(&error));
    EXPECT_TRUE(error.contains("符號連結")) << error.toStdString();
    EXPECT_EQ(bytesOf(victimPath()), QByteArray("victim"));
    // The planted link is still at the target name: commit neither followed it nor replaced it.
    EXPECT_TRUE(S_ISLNK(lookAt(target())->st_mode));
    EXPECT_EQ(
        QDir(m_tmp.filePath("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"name.png"});
}

// Each case prepares a top folder below a fresh temporary home. makePrivateFolders must then
// report whether the pair is usable, and arePrivateFolders must give the same verdict. Usable
// folders must end as directories with mode exactly 0700.
TEST(PrivateFolders, MadeOwnerOnlyAndRefusedWhenOthersCouldPlantEntries)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<bool(const QString& top)> prepare;  // false: not possible here, skipped
        bool used;
    };
    // Reports whether chmod succeeded, so a preparation fails instead of going on with the wrong
    // bits.
    auto mode = [](const QString& path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };
    const Case cases[] = {
        {"nothing there yet", [](const QString&) { return true; }, true},
        {"owner-only folders",
         [&](const QString& top) {
             // Both folders already exist owner-only, and the call must accept them as they are.
             return QDir().mkpath(top + "/large") && mode(top, 0700) && mode(top + "/large", 0700);
         },
         true},
        {"top writable by others", [&](const QString& top) { return QDir().mkpath(top) && mode(top, 0777); }, false},
        {"below writable by the group",
         [&](const QString& top) { return QDir().mkpath(top + "/large") && mode(top + "/large", 0770); }, false},
        {"top is a link to a private folder",
         [](const QString& top) {
             // The top name is a link to an owner-only folder. The case expects refusal even
             // though the folder behind the link is private.
             return QDir().mkpath(top + ".real") && ::chmod(QFile::encodeName(top + ".real").constData(), 0700) == 0 &&
                    ::symlink(QFile::encodeName(top + ".real").constData(), QFile::encodeName(top).constData()) == 0;
         },
         false},
        {"a file in the folder's place",
         [](const QString& top) {
             // A regular file is made where the "large" folder would go.
             QDir().mkpath(top);
             QFile file(top + "/large");
             return file.open(QIODevice::WriteOnly);
         },
         false},
        {"owned by another user",
         [&](const QString& top) {
             // chown needs root; without it this preparation returns false and the case is
             // skipped. The ids 65534 differ from root's id 0.
             return root && QDir().mkpath(top) && mode(top, 0700) &&
                    ::chown(QFile::encodeName(top).constData(), 65534, 65534) == 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        // "cache" is made beforehand, so only the top and "large" folders are left for
        // makePrivateFolders to create.
        const QString top = home.filePath("cache/thumbnails");
        QDir().mkpath(home.filePath("cache"));
        if (!c.prepare(top)) continue;  // e.g. chown without root
        const std::optional<struct stat> before = lookAt(top);
        const mode_t oldMask = ::umask(0);  // the mode is given when made, not set afterwards
        const bool used = makePrivateFolders(top, top + "/large");
        ::umask(oldMask);
        EXPECT_EQ(used, c.used);
        // The checker must agree with the maker's verdict, both for folders it just made and for
        // ones it refused.
        EXPECT_EQ(arePrivateFolders(top, top + "/large"), c.used);
        if (c.used) {
            for (const QString& folder : {top, top + "/large"}) {
                const std::optional<struct stat> made = lookAt(folder);
                ASSERT_TRUE(made);
                EXPECT_TRUE(S_ISDIR(made->st_mode));
                // Masking with 07777 keeps the setuid, setgid and sticky bits, so any of them
                // would also fail the 0700 check.
                EXPECT_EQ(made->st_mode & 07777, 0700u) << folder.toStdString();
            }
        } else if (before) {
            // Left as it was: never made private after the fact.
            EXPECT_EQ(lookAt(top)->st_mode, before->st_mode);
        }
    }
}

}  // namespace
}  // namespace tolvin
