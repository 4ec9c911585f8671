/*
 * Checks where panel and client agree to meet: which directories count as private, which one is
 * chosen, and how a title becomes a socket path inside it. The choice goes from the test variable
 * to XDG_RUNTIME_DIR to a directory under /tmp. Because it depends on the environment and on file
 * modes, the tests change both and put them back.
 */
#include "platform/rendezvous.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_panel.h"

namespace {

// Sets or clears an environment variable for the scope, then restores it.
class scoped_env {
 public:
  // A null value unsets the variable. The old value is copied, since setenv may invalidate what
  // getenv returned; name is kept as a pointer and must outlive the object.
  scoped_env(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~scoped_env() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

uint32_t me() { return static_cast<uint32_t>(geteuid()); }

TEST(PrivateDir, AcceptsOnlyOwnDirectoriesClosedToOthers) {
  scoped_rendezvous_dir base;
  ASSERT_TRUE(base.ok());
  std::string d = base.path();
  std::string open_dir = d + "/open", file = d + "/file", link = d + "/link", sub = d + "/sub";
  ASSERT_EQ(mkdir(open_dir.c_str(), 0750), 0);
  // mkdir's mode is cut by the umask: with 0077 the directory would end up 0700 and pass the
  // check. chmod sets exactly 0750.
  ASSERT_EQ(chmod(open_dir.c_str(), 0750), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  chmod(file.c_str(), 0600);
  ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);

  struct {
    std::string path;
    uint32_t uid;
    bool ok;
  } cases[] = {
      {d, me(), true},
      {sub, me(), true},
      {d, me() + 1, false},  // owned by someone else
      {open_dir, me(), false},
      {file, me(), false},
      {link, me(), false},  // a symbolic link, even to a good directory
      {d + "/missing", me(), false},
      {"relative", me(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::private_dir_ok(c.path.c_str(), c.uid), c.ok) << c.path;
  EXPECT_FALSE(platform::private_dir_ok(nullptr, me()));

  unlink(link.c_str());
  unlink(file.c_str());
  rmdir(sub.c_str());
  rmdir(open_dir.c_str());
}

TEST(RendezvousDir, TestSeamWinsAndHasNoFallback) {
  scoped_rendezvous_dir dir;
  ASSERT_TRUE(dir.ok());
  char out[108];
  ASSERT_TRUE(platform::rendezvous_dir(out, sizeof out));
  EXPECT_EQ(std::string(out), dir.path());

  // The test variable still names this directory, so a failure here shows that an unfit one is not
  // replaced by the runtime directory or /tmp.
  chmod(dir.path().c_str(), 0755);
  EXPECT_FALSE(platform::rendezvous_dir(out, sizeof out));
  chmod(dir.path().c_str(), 0700);

  char small[4];
  EXPECT_FALSE(platform::rendezvous_dir(small, sizeof small));
}

TEST(RendezvousDir, RuntimeDirWhenPrivateElseTmpFallback) {
  scoped_rendezvous_dir xdg;
  ASSERT_TRUE(xdg.ok());
  std::string xdg_path = xdg.path();
  // The directory object has set the test variable, which would win over XDG_RUNTIME_DIR. Declared
  // after xdg, this is undone before xdg ends.
  scoped_env no_seam(platform::rendezvous_dir_env, nullptr);
  char out[108];
  {
    scoped_env env("XDG_RUNTIME_DIR", xdg_path.c_str());
    ASSERT_TRUE(platform::rendezvous_dir(out, sizeof out));
    EXPECT_EQ(std::string(out), xdg_path);
  }
  std::string fallback = "/tmp/vantor-" + std::to_string(me());
  {
    // 0711 gives others just the right to pass through, and that is already enough to lose the
    // directory its place.
    chmod(xdg_path.c_str(), 0711);
    scoped_env env("XDG_RUNTIME_DIR", xdg_path.c_str());
    ASSERT_TRUE(platform::rendezvous_dir(out, sizeof out));
    EXPECT_EQ(std::string(out), fallback);
    chmod(xdg_path.c_str(), 0700);
  }
  {
    scoped_env env("XDG_RUNTIME_DIR", nullptr);
    ASSERT_TRUE(platform::rendezvous_dir(out, sizeof out));
    EXPECT_EQ(std::string(out), fallback);
    struct stat st;
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(RendezvousPath, TitleBecomesSocketName) {
  char out[108];
  ASSERT_TRUE(platform::rendezvous_path_in("/run/user/1000", "Facemon", out, sizeof out));
  EXPECT_STREQ(out, "/run/user/1000/Facemon.sock");

  // The long title is made of digits, which are allowed, so its length alone gets it refused.
  const char* bad_titles[] = {"", ".hidden", "a/b", "../x", "with space",
                              "0123456789012345678901234567890123456789012345678901234567890123456789"};
  for (const char* t : bad_titles) EXPECT_FALSE(platform::rendezvous_title_ok(t)) << t;
  EXPECT_TRUE(platform::rendezvous_title_ok("Facemon"));
  EXPECT_TRUE(platform::rendezvous_title_ok("panel-2_b.x"));

  // 101 characters plus the 13 of "/Facemon.sock" make 114, too many for the 108 bytes of out. The
  // path must be refused, not cut short.
  std::string long_dir = "/" + std::string(100, 'd');
  EXPECT_FALSE(platform::rendezvous_path_in(long_dir.c_str(), "Facemon", out, sizeof out));
  char tiny[8];
  EXPECT_FALSE(platform::rendezvous_path_in("/run", "Facemon", tiny, sizeof tiny));
}

}  // namespace
