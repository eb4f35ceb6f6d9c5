// One run per program folder, checked across real processes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance.h"

namespace {

std::string make_folder() {
    char dir[] = "/tmp/talv_inst_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    return dir;
}

// A child that takes the lock on `folder`, tells the parent through `ready`,
// waits for a byte on `go`, then counts the raise requests that arrived and
// exits with 10 + that count (or 1 when it did not get the lock). `crash`: it
// ends without releasing, as a holder that dies does.
pid_t start_holder(const std::string& folder, int* ready_read, int* go_write, uint8_t crash) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        InstanceResult r = instance_acquire(folder.c_str());
        char c = r == InstanceResult::First ? 'F' : 'x';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        if (r != InstanceResult::First) _exit(1);
        if (read(go[0], &c, 1) != 1) _exit(3);
        int32_t raises = instance_poll();
        if (!crash) instance_release();
        _exit(10 + raises);
    }
    close(ready[1]);
    close(go[0]);
    *ready_read = ready[0];
    *go_write = go[1];
    return pid;
}

char wait_ready(int fd) {
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    close(fd);
    return c;
}

int finish_holder(pid_t pid, int go) {
    char c = 'g';
    EXPECT_EQ(write(go, &c, 1), 1);
    close(go);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Instance, SecondStartOnTheSameFolderRaisesTheFirst) {
    std::string folder = make_folder();
    int ready = -1, go = -1;
    pid_t holder = start_holder(folder, &ready, &go, 0);
    ASSERT_EQ(wait_ready(ready), 'F');
    // The same folder named another way is the same folder.
    EXPECT_EQ(instance_acquire((folder + "/./").c_str()), InstanceResult::OtherRunning);
    EXPECT_EQ(instance_poll(), 0); // this process holds nothing
    EXPECT_EQ(finish_holder(holder, go), 11);
    rmdir(folder.c_str());
}

TEST(Instance, DifferentFoldersDoNotInterfere) {
    std::string a = make_folder(), b = make_folder();
    int ready = -1, go = -1;
    pid_t holder = start_holder(a, &ready, &go, 0);
    ASSERT_EQ(wait_ready(ready), 'F');
    EXPECT_EQ(instance_acquire(b.c_str()), InstanceResult::First);
    instance_release();
    EXPECT_EQ(finish_holder(holder, go), 10);
    rmdir(a.c_str());
    rmdir(b.c_str());
}

TEST(Instance, ALockLeftByADeadHolderIsTaken) {
    std::string folder = make_folder();
    int ready = -1, go = -1;
    pid_t holder = start_holder(folder, &ready, &go, 1);
    ASSERT_EQ(wait_ready(ready), 'F');
    EXPECT_EQ(finish_holder(holder, go), 10); // exits without releasing
    ASSERT_EQ(instance_acquire(folder.c_str()), InstanceResult::First);

    // The new holder answers raise requests on the socket it made anew.
    holder = fork();
    if (holder == 0)
        _exit(instance_acquire(folder.c_str()) == InstanceResult::OtherRunning ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(instance_poll(), 1);
    instance_release();
    EXPECT_EQ(instance_acquire(folder.c_str()), InstanceResult::First);
    instance_release();
    rmdir(folder.c_str());
}

int32_t count_entries(const std::string& dir) {
    int32_t n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

TEST(Instance, LivesInTheRuntimeFolderAndCleansUpOnRelease) {
    std::string program = make_folder();
    std::string runtime = make_folder(); // mkdtemp makes it 0700, as a runtime folder is
    const char* old = getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_EQ(instance_acquire(program.c_str()), InstanceResult::First);
    EXPECT_EQ(count_entries(runtime), 2); // the lock file and the socket
    instance_release();
    EXPECT_EQ(count_entries(runtime), 0);

    // A runtime folder others can enter is not used.
    chmod(runtime.c_str(), 0755);
    ASSERT_EQ(instance_acquire(program.c_str()), InstanceResult::First);
    EXPECT_EQ(count_entries(runtime), 0);
    instance_release();

    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    rmdir(runtime.c_str());
    rmdir(program.c_str());
}

TEST(Instance, AMissingFolderFails) {
    EXPECT_EQ(instance_acquire("/nonexistent/talv/folder"), InstanceResult::Failed);
    EXPECT_EQ(instance_acquire(nullptr), InstanceResult::Failed);
}

} // namespace
