/*
 * Tests the key=value config reader: which lines count as settings and how keys and values are cut
 * from them, the modes of the file and its folder, rereading after any change or removal, whole
 * reads while another thread rewrites the file, and how environment variables choose the file's
 * path. Every fixture test writes through WriteConfigFile into the SysStoreTest folder and reads
 * back through GetConfigValue, which returns the fallback whenever a key is absent.
 */
#include "platform/win/Config.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "sys_support.h"

namespace {

class ConfigTest : public SysStoreTest {};

TEST_F(ConfigTest, ReadsKeyValueLines) {
    // The file mixes a comment, a blank line, CRLF endings, tabs and spaces around keys, a line
    // with no '=', an empty value and a key given twice, so one read exercises every parsing rule.
    ASSERT_TRUE(WriteConfigFile(ConfigPath(),
                                "# test settings\n"
                                "ApiHost=127.0.0.5\n"
                                "  PayHost =  127.0.0.6:8680  \r\n"
                                "\n"
                                "KeyPassphrase=ab=cd#ef\n"
                                "ChatKey= two blanks  \r\n"
                                "\tWebKey\t=\tx\n"
                                "#ChatHost=commented\n"
                                "not a setting\n"
                                "WebHost=\n"
                                "ChatUrl=first\n"
                                "ChatUrl=second"));
    struct Case {
        std::string key, expected;
    };
    // Keys are matched after trimming blanks and tabs and are case-sensitive ("apihost" misses);
    // the value is everything after the first '=' with only the line ending removed, so '#' and a
    // further '=' stay in it; "#ChatHost" counts as a comment; an empty value is returned as ""
    // rather than the fallback; for a repeated key the later line wins.
    const Case cases[] = {
        {"ApiHost", "127.0.0.5"},
        // Values are kept as written: a pass phrase may begin or end with blanks.
        {"PayHost", "  127.0.0.6:8680  "},
        {"KeyPassphrase", "ab=cd#ef"},
        {"ChatKey", " two blanks  "},
        {"WebKey", "\tx"},
        {"ChatHost", "fallback"},
        {"WebHost", ""},
        {"ChatUrl", "second"},
        {"apihost", "fallback"},
        {"not a setting", "fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetConfigValue(c.key, "fallback"), c.expected) << c.key;
}

TEST_F(ConfigTest, FileIsPrivate) {
    ASSERT_TRUE(WriteConfigFile(ConfigPath(), "KeyPassphrase=secret\n"));
    // Checked because the file may hold a pass phrase: 0600 for the file and 0700 for the "conf"
    // folder made around it.
    EXPECT_EQ(ModeOf(ConfigPath()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "conf"), 0700u);
}

TEST_F(ConfigTest, ReadAgainWhenTheFileChanges) {
    // No file at all yields the fallback and must not leave a cached empty state behind.
    EXPECT_EQ(GetConfigValue("ApiHost", "none"), "none");  // no file yet
    ASSERT_TRUE(WriteConfigFile(ConfigPath(), "ApiHost=127.0.0.1\n"));
    EXPECT_EQ(GetConfigValue("ApiHost"), "127.0.0.1");
    // Same size, written within the same moment: still seen.
    ASSERT_TRUE(WriteConfigFile(ConfigPath(), "ApiHost=127.0.0.2\n"));
    EXPECT_EQ(GetConfigValue("ApiHost"), "127.0.0.2");
    // Rewritten in place by another program.
    { std::ofstream(ConfigPath(), std::ios::trunc) << "ApiHost=127.0.0.33\n"; }
    EXPECT_EQ(GetConfigValue("ApiHost"), "127.0.0.33");
    // After the file is removed the previously read value is not kept; the fallback comes back.
    ASSERT_EQ(::unlink(ConfigPath().c_str()), 0);
    EXPECT_EQ(GetConfigValue("ApiHost", "none"), "none");
}

// Readers loop while the file is rewritten 200 times; any value other than "a" or "b", including
// the "missing" fallback, means a reader caught a partial or absent file.
TEST_F(ConfigTest, ReadersOnSeveralThreadsSeeWholeFiles) {
    ASSERT_TRUE(WriteConfigFile(ConfigPath(), "ApiHost=a\nPayHost=a\n"));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string v = GetConfigValue("ApiHost", "missing");
                if (v != "a" && v != "b")
                    ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // i % 2 alternates the two contents, so the last write (i = 199) leaves "a".
        WriteConfigFile(ConfigPath(), i % 2 ? "ApiHost=a\nPayHost=a\n" : "ApiHost=b\nPayHost=b\n");
    }
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad, 0);
}

TEST(ConfigPathTest, EnvironmentChoosesTheFile) {
    struct Case {
        std::optional<std::string> config;
        std::optional<std::string> xdg;
        std::string expected;
    };
    // The order tried: OSTREL_CONFIG names the file directly, otherwise
    // XDG_CONFIG_HOME/ostrel/config.ini, otherwise HOME/.config/ostrel/config.ini.
    const Case cases[] = {
        {"/tmp/c.ini", "/xdg", "/tmp/c.ini"},
        {std::nullopt, "/xdg", "/xdg/ostrel/config.ini"},
        {std::nullopt, std::nullopt, "/home/u/.config/ostrel/config.ini"},
    };
    EnvGuard home("HOME", "/home/u");
    for (const Case& c : cases) {
        // The guards sit inside the loop, so each case's variables are restored before the next
        // case sets its own.
        EnvGuard config("OSTREL_CONFIG", c.config);
        EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(GetConfigPath(), c.expected);
    }
}

}  // namespace
