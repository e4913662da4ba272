// Output files replace their target only once complete, and never destroy what is not a regular
// file; input files open only when they are regular files. Every output (snapshot, screenshot,
// WAV) goes through the same service and is checked here against the same cases.
#include "pc/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "disk/disk_image.h"
#include "host/png_writer.h"
#include "host/wav_writer.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "pc/pc.h"
#include "snapshot/snapshot.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Writer {
    const char* name;
    std::function<bool(const std::string&)> write;
};

// Each writer produces well over 1000 bytes, so that a file size limit of 1000 stops it part way.
std::vector<Writer> writers() {
    return {
        {"snapshot",
         [](const std::string& path) {
             machine_reset(spectrum, MODEL_128K);
             for (size_t i = 0; i < sizeof spectrum.memory.ram; ++i)
                 spectrum.memory.ram[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
             return z80_save_file(spectrum, path.c_str()) == 1;
         }},
        {"screenshot",
         [](const std::string& path) {
             PcPicture picture;
             picture.width = 64;
             picture.height = 64;
             for (uint32_t i = 0; i < 64 * 64; ++i) picture.pixels.push_back(i * 2654435761u);
             return write_png(path.c_str(), picture) == 1;
         }},
        {"WAV",
         [](const std::string& path) {
             WavWriter w;
             if (!w.open(path.c_str())) return false;
             std::vector<int16_t> samples(2 * 2000, 1234);
             w.write(samples.data(), 2000);
             return w.close();
         }},
        {"TRD image",
         [](const std::string& path) {
             const DiskImage disk = disk_blank(40, 1, "WRITTEN");
             return trd_write_file(disk, path.c_str()) == 1;
         }},
    };
}

class DosFile : public ::testing::Test {
   protected:
    void SetUp() override { pc_init(&host_); }
    void TearDown() override { pc_shutdown(); }

    // The names in the working directory, so that a test can tell no temporary file is left.
    static std::vector<std::string> names() {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(".")) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    TestHost host_;
    RomWorkdir dir_;
};

TEST_F(DosFile, RegularFileIsReplacedWholeAndKeepsItsPermissions) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        write_file("out", "old contents");
        ASSERT_EQ(chmod("out", 0640), 0);
        const auto before = names();
        ASSERT_TRUE(w.write("out"));
        EXPECT_GT(read_file("out").size(), 1000u);
        struct stat st;
        ASSERT_EQ(stat("out", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(names(), before) << "no temporary file is left";
        fs::remove("out");
    }
}

TEST_F(DosFile, SymbolicLinkIsFollowedAndStaysALink) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        fs::create_directories("real");
        write_file("real/target", "old");
        fs::create_symlink("real/target", "link");
        fs::create_symlink("real/missing", "dangling");
        ASSERT_TRUE(w.write("link"));
        EXPECT_TRUE(fs::is_symlink("link"));
        EXPECT_GT(read_file("real/target").size(), 1000u);
        ASSERT_TRUE(w.write("dangling"));
        EXPECT_TRUE(fs::is_symlink("dangling"));
        EXPECT_GT(read_file("real/missing").size(), 1000u) << "the file the link names is made";
        size_t in_real = 0;
        for (const auto& e : fs::directory_iterator("real")) in_real += e.is_regular_file();
        EXPECT_EQ(in_real, 2u) << "no temporary file is left next to the target";
        fs::remove_all("real");
        fs::remove("link");
        fs::remove("dangling");
    }
}

TEST_F(DosFile, NamedPipeIsWrittenInPlaceAndNotReplaced) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(mkfifo("pipe", 0600), 0);
        std::string got;
        std::thread reader([&got] {
            const int fd = open("pipe", O_RDONLY);
            if (fd < 0) return;
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
            close(fd);
        });
        const bool ok = w.write("pipe");
        reader.join();
        EXPECT_TRUE(ok);
        EXPECT_GT(got.size(), 1000u) << "the bytes went through the pipe";
        struct stat st;
        ASSERT_EQ(lstat("pipe", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "still the pipe";
        fs::remove("pipe");
    }
}

TEST_F(DosFile, DeviceNodeIsWrittenInPlaceAndNotRemoved) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    // The same device as /dev/null: it takes every byte.
    if (mknod("device", S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod: " << std::strerror(errno);
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.write("device"));
        struct stat st;
        ASSERT_EQ(lstat("device", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still the device node";
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
}

TEST_F(DosFile, FailurePartWayLeavesTheOldFileAndNoTemporaryFile) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1000) GTEST_SKIP() << "file size limit too low";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        write_file("out", "previous");
        const auto before = names();
        sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = w.write("out");
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(ok);
        EXPECT_EQ(dos_file_state.last_error, EFBIG);
        EXPECT_EQ(read_file("out"), "previous");
        EXPECT_EQ(names(), before) << "only the temporary file was removed";
    }
}

TEST_F(DosFile, ReasonsAreGiven) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        EXPECT_FALSE(w.write("missing-directory/out"));
        EXPECT_STREQ(dos_last_error_text(), std::strerror(ENOENT));
        fs::create_directories("dir");
        EXPECT_FALSE(w.write("dir"));
        EXPECT_TRUE(fs::is_directory("dir"));
    }
    EXPECT_STREQ(dos_error_text(DOS_ERROR_NOT_REGULAR), "not a regular file");
    EXPECT_STREQ(dos_error_text(DOS_ERROR_PATH_TOO_LONG), "path longer than 255 bytes");
    const std::string long_path(300, 'x');
    EXPECT_EQ(z80_save_file(spectrum, long_path.c_str()), 0);
    EXPECT_STREQ(dos_last_error_text(), "path longer than 255 bytes");
}

TEST_F(DosFile, InputOpensOnlyRegularFiles) {
    write_file("file", "abcdef");
    fs::create_directories("dir");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    struct Case {
        const char* path;
        int error;
    } cases[] = {
        {"file", 0}, {"dir", DOS_ERROR_NOT_REGULAR}, {"pipe", DOS_ERROR_NOT_REGULAR}, {"none", ENOENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::FILE* f = dos_open_input(c.path);
        EXPECT_EQ(f != nullptr, c.error == 0);
        EXPECT_EQ(dos_file_state.last_error, c.error);
        if (f) std::fclose(f);
    }
}

TEST_F(DosFile, ReadingStopsAtTheLimit) {
    // A large file of zeros, made without writing it: only the bytes asked for are read.
    const int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 100 << 20), 0);
    close(fd);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(dos_read_file("big", 4096, bytes), 1);
    EXPECT_EQ(bytes.size(), 4096u);
    write_file("small", "xyz");
    ASSERT_EQ(dos_read_file("small", 4096, bytes), 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'x', 'y', 'z'}));
}

}  // namespace

namespace {

// A writer killed before its commit: where the file system has unnamed files, nothing of it is
// left in the directory; the old file is whole in any case.
TEST_F(DosFile, KilledWriterLeavesNoName) {
    write_file("OUT.BIN", "old");
    const std::vector<std::string> before = names();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DosOutput output;
        if (!dos_output_open(output, "OUT.BIN")) _exit(1);
        const std::string block(8192, 'n');
        std::fwrite(block.data(), 1, block.size(), output.file);
        std::fflush(output.file);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer got as far as its kill";
    EXPECT_EQ(read_file("OUT.BIN"), "old");
    const int probe = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files on this file system";
    close(probe);
    EXPECT_EQ(names(), before);
}

// The named new files of writers that are gone are removed when an output opens in their
// directory; those of a running process, and anything not ours, stay.
TEST_F(DosFile, StaleTemporariesOfDeadWritersAreRemoved) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = ".qorvan-new-" + std::to_string(gone) + "-abcdef";
    const std::string alive = ".qorvan-new-" + std::to_string(getpid()) + "-abcdef";
    for (const std::string& name : {dead, alive, std::string(".qorvan-new-OLDONE"),
                                    std::string(".qorvan-new-NEWONE"), std::string(".qorvan-other")})
        write_file(name, "x");
    const timespec two_days_ago[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ".qorvan-new-OLDONE", two_days_ago, 0), 0);
    DosOutput output;
    ASSERT_EQ(dos_output_open(output, "OUT.BIN"), 1);
    std::fputs("new", output.file);
    ASSERT_EQ(dos_output_commit(output), 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(".qorvan-new-OLDONE"));
    for (const std::string& kept : {alive, std::string(".qorvan-new-NEWONE"), std::string(".qorvan-other")})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_EQ(read_file("OUT.BIN"), "new");
}

}  // namespace
