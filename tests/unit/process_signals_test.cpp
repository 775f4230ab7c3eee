// The signals that end the process from outside remove the new file named
// for them, and end the process as they would have.
#include "platform/process_signals.h"

#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

// A row may stop early: members left out keep their defaults, so {"SIGINT", SIGINT} is a file that
// is named, not forgotten, under a signal at its default action.
struct SignalCase {
    const char* what;
    int number;
    // The file is named for removal, and not forgotten again.
    bool named = true;
    bool forgotten = false;
    // The process was started with the signal ignored.
    bool ignored_at_start = false;
};

} // namespace

TEST(EndSignals, RemoveTheNamedFileThenEndTheProcessAsTheyWould)
{
    const SignalCase cases[] = {
        {"SIGINT", SIGINT},
        {"SIGTERM", SIGTERM},
        {"SIGHUP", SIGHUP},
        {"no file named", SIGTERM, false},
        {"the file forgotten again", SIGTERM, true, true},
        {"SIGHUP ignored from the start, as by nohup", SIGHUP, true, false, true},
    };
    for (const SignalCase& c : cases) {
        const ScratchDirectory dir;
        dir.write("T.xml.partial", "partial");
        const fs::path file = dir.path() / "T.xml.partial";
        // The signal is raised in a child, since it is meant to kill the process that gets it; the
        // parent lives on to see how the child ended and what is left in the directory.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set before handle_end_signals, so that the call meets the signal as a process
            // started that way would. SIG_DFL also undoes an ignored signal inherited from
            // whatever started the tests.
            std::signal(c.number, c.ignored_at_start ? SIG_IGN : SIG_DFL);
            handle_end_signals();
            if (c.named) {
                remove_on_end(0, file.string());
            }
            if (c.forgotten) {
                forget_on_end(0);
            }
            // A child that outlives this line exits with 0, which the parent can tell from death
            // by the signal.
            std::raise(c.number);
            ::_exit(0);
        }
        int status = 0;
        // The wait comes before the look at the directory; otherwise the file might be checked
        // while the child is still running.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.ignored_at_start) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.number) << c.what;
        }
        // True for the first three rows alone; each of the others turns one of the three
        // conditions off.
        const bool removed = c.named && !c.forgotten && !c.ignored_at_start;
        EXPECT_EQ(dir.exists("T.xml.partial"), !removed) << c.what;
    }
}

TEST(EndSignals, RemoveTheFileOfEverySlotThatIsNotForgotten)
{
    // The document and the schema beside it are written at the same time.
    for (const bool schema_forgotten : {false, true}) {
        const ScratchDirectory dir;
        dir.write("T.xml.partial", "partial");
        dir.write("T.xsd.partial", "partial");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGTERM, SIG_DFL);
            handle_end_signals();
            // Slot 0 holds the document and slot 1 the schema. Forgetting slot 1 must leave slot 0
            // in force: the document is then removed and the schema stays.
            remove_on_end(0, (dir.path() / "T.xml.partial").string());
            remove_on_end(1, (dir.path() / "T.xsd.partial").string());
            if (schema_forgotten) {
                forget_on_end(1);
            }
            std::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_FALSE(dir.exists("T.xml.partial")) << schema_forgotten;
        EXPECT_EQ(dir.exists("T.xsd.partial"), schema_forgotten);
    }
}

#endif
