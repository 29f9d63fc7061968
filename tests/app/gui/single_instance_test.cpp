// Where the hand-over of a later start lives, and who may reach it.
#include "app/gui/single_instance.h"
#include "support/temp_dir.h"

#include <QLockFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zifran {
namespace {

using test::TempDir;

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// dir must end in a slash, as the name is simply appended: "/tmp/x/" and user 1000 give
// "/tmp/x/zifran-1000.socket".
std::string socketIn(const std::string& dir)
{
    return dir + "zifran-" + std::to_string(::getuid()) + ".socket";
}

// True as soon as the kernel accepts the connection; nothing is sent, and the listening side need
// not have called accept() yet.
bool connects(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than the field holds, so the zeroed address keeps its terminator. A
    // longer path would be cut and name another socket.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return done;
}

TEST(SingleInstance, TheHandOverSocketIsTheUsersAlone)
{
    TempDir dir;
    SingleInstance first(q(dir.path()));
    ASSERT_EQ(first.acquire(), SingleInstance::Result::First);
    const std::string socketPath = socketIn(dir.path());
    struct stat st {};
    // lstat() does not follow a link, so a link to a socket would fail the next check.
    ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // 077 covers the group and other bits: 0600 leaves 0, 0660 would leave 060.
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);

    // Even with the directory opened up, the socket itself keeps another user out.
    if (::geteuid() == 0) {
        // With 0755 user nobody can pass through the directory, so a refusal can only come from
        // the socket's own mode. Switching to that user needs root, hence the condition.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        EXPECT_FALSE(test::runUnprivileged([&] { return connects(socketPath); }))
            << "user nobody reached the hand-over";
        ::chmod(dir.path().c_str(), 0700);
    }
}

// Anyone may lay a lock under our name in a directory others can write to:
// such a lock must not make a start give up or hand its file over.
TEST(SingleInstance, ADirectoryOthersCanReachIsNeitherTrustedNorServed)
{
    // The last two modes let nobody else write, yet they count as reachable too.
    for (const mode_t mode : {01777, 0777, 0755, 0750}) {
        SCOPED_TRACE(std::to_string(mode));
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
        QLockFile planted(q(dir.path() + "zifran-" + std::to_string(::getuid()) + ".lock"));
        ASSERT_TRUE(planted.tryLock(0));
        SingleInstance instance(q(dir.path()));
        // The planted lock is held at this moment. First shows that it was not taken for a running
        // instance, which would have been given the file.
        EXPECT_EQ(instance.acquire("/home/u/Brief.asc"), SingleInstance::Result::First);
        EXPECT_FALSE(test::fileExists(socketIn(dir.path())));
        planted.unlock();
        ::chmod(dir.path().c_str(), 0700);
    }
}

// Sets or unsets a variable for one scope and puts the former state back at the end. An empty
// m_old means the variable was not set, which differs from set but empty. The name is kept as a
// pointer, so it must outlive the object; a string literal does.
class Environment {
public:
    Environment(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, QByteArray::fromStdString(*value));
        else
            qunsetenv(name);
    }
    ~Environment()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

TEST(SingleInstance, WithoutARuntimeDirectoryOfItsOwnItMakesAPrivateOne)
{
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
    const std::string shared = tmp.mkdir("shared");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string ours = tmp.path() + "zifran-" + std::to_string(::getuid());
    const std::string elsewhere = tmp.mkdir("elsewhere");

    struct Case {
        const char* what;
        std::optional<std::string> runtime;
        std::function<void()> before;
    };
    // The cases run in order on the same path: each before() plants its obstacle after the loop
    // has cleared the last one.
    const Case cases[] = {
        {"no runtime directory", std::nullopt, [] {}},
        {"a runtime directory open to all", shared, [] {}},
        {"our name taken by a link", std::nullopt, [&] { std::filesystem::create_directory_symlink(elsewhere, ours); }},
        {"our name taken by a directory others can write to", std::nullopt,
         [&] {
             std::filesystem::create_directory(ours);
             ::chmod(ours.c_str(), 0777);
         }},
    };
    Environment tmpdir("TMPDIR", tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself, not its target, and does nothing if the path is absent. A
        // directory must be empty, or the call throws.
        std::filesystem::remove(ours);
        c.before();
        Environment runtime("XDG_RUNTIME_DIR", c.runtime);
        const QString chosen = SingleInstance::defaultDirectory();
        EXPECT_TRUE(SingleInstance::isPrivateDirectory(chosen)) << chosen.toStdString();
        EXPECT_TRUE(chosen.startsWith(q(tmp.path()))) << chosen.toStdString();
        // The slash is added because mkdir() returns its path with one and defaultDirectory() does
        // not; without it the two could never be equal.
        EXPECT_NE(chosen.toStdString() + "/", shared);
        SingleInstance instance(chosen);
        EXPECT_EQ(instance.acquire(), SingleInstance::Result::First);
        EXPECT_TRUE(test::fileExists(socketIn(chosen.toStdString() + "/")));
    }
    std::filesystem::remove(ours);
}

} // namespace
} // namespace zifran
