#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandRequest, OnlyTheSingleArgumentAsks)
{
    struct RequestCase {
        std::vector<const char*> words;
        CommandRequest request;
    };
    const RequestCase cases[] = {
        {{"korvane"}, CommandRequest::run},
        {{"korvane", "--version"}, CommandRequest::version},
        {{"korvane", "--help"}, CommandRequest::help},
        {{"korvane", "--version", "--help"}, CommandRequest::run},
        {{"korvane", "x", "--version"}, CommandRequest::run},
        {{"korvane", "--Version"}, CommandRequest::run},
        {{"korvane", "--version "}, CommandRequest::run},
        {{"korvane", "-version"}, CommandRequest::run},
        {{"korvane", ""}, CommandRequest::run},
        // A start with no words at all, which some systems allow.
        {{}, CommandRequest::run},
    };
    for (const RequestCase& c : cases) {
        std::vector<const char*> argv = c.words;
        argv.push_back(nullptr);
        EXPECT_EQ(command_request(static_cast<int>(c.words.size()), argv.data()), c.request)
            << c.words.size();
    }
}

TEST(CommandText, EveryLineEndsInCrLf)
{
    for (const std::string& text : {version_text(), help_text()}) {
        ASSERT_GE(text.size(), 2U);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            EXPECT_EQ(text[at - 1], '\r') << at;
        }
    }
}
