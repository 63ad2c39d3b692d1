// The manuals of every platform, as their users read them: each names every
// message the program can end with, under the status it ends with, and
// every line the program can write on the error stream there.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "roller/diagnostic.h"
#include "roller/run_driver.h"
#include "support/program_runner.h"

namespace {

// Returns text with every run of white space, line ends included, made
// one space.
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank) line += c;
    else if (!line.empty() && line.back() != ' ') line += ' ';
  }
  return line;
}

// Returns the text of each status in the EXIT STATUS section of a manual
// rendered as text, by status; a status the section lacks has no text.
std::vector<std::string> status_texts(const std::string& manual) {
  std::vector<std::string> texts(10);
  std::istringstream lines(manual);
  bool in_section = false;
  int status = -1;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A section's heading starts in the first column.
    if (!line.empty() && line[0] != ' ') {
      in_section = line == "EXIT STATUS";
      status = -1;
      continue;
    }
    // A status's entry starts with the status, indented, then its text.
    const std::size_t at = line.find_first_not_of(' ');
    if (in_section && at == 5 && line.size() > 7 && std::isdigit(static_cast<unsigned char>(line[5])) &&
        line[6] == ' ') {
      status = line[5] - '0';
      if (status >= static_cast<int>(texts.size())) status = -1;
      line = line.substr(7);
    }
    if (status >= 0) texts[status] += line + "\n";
  }
  for (std::string& text : texts) text = one_line(text);
  return texts;
}

// Returns a message as a manual shows it: quoted, with n for the line.
std::string as_documented(const char* message) {
  std::string text = "\"";
  for (const char* c = message; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 'd') {
      text += 'n';
      ++c;
    } else {
      text += *c;
    }
  }
  return text + "\"";
}

// The message of DAYTURN.COM's start-up, before any run: a block of memory
// too small for the program.
constexpr run_message DOS_START_MESSAGE{5, "NOT ENOUGH MEMORY"};

TEST(Manual, EachPlatformsManualNamesEveryMessageUnderItsStatus) {
  // The start-up's message is in its source, so this copy cannot drift.
  const std::string startup = read_file(std::string(DAYTURN_TEST_DATA) +
                                        "/../../src/platform/dos/startup.S");
  ASSERT_NE(startup.find(std::string(".ascii \"") + DOS_START_MESSAGE.text + "\\r\\n\""),
            std::string::npos);
  struct {
    const char* manual;
    std::vector<run_message> messages;
  } manuals[] = {
      {"dayturn.1.txt", {std::begin(RUN_MESSAGES), std::end(RUN_MESSAGES)}},
      {"windows/DAYTURN.TXT", {std::begin(RUN_MESSAGES), std::end(RUN_MESSAGES)}},
      {"dos/DAYTURN.TXT", {std::begin(RUN_MESSAGES), std::end(RUN_MESSAGES)}},
  };
  manuals[2].messages.push_back(DOS_START_MESSAGE);
  for (const auto& m : manuals) {
    const std::vector<std::string> texts =
        status_texts(read_file(std::string(DAYTURN_MANUALS) + "/" + m.manual));
    for (const run_message& message : m.messages) {
      ASSERT_LT(static_cast<std::size_t>(message.status), texts.size());
      EXPECT_NE(texts[message.status].find(as_documented(message.text)), std::string::npos)
          << m.manual << " does not name " << as_documented(message.text) << " under status "
          << message.status;
    }
    // No status is documented that the platform does not have.
    for (std::size_t status = 0; status < texts.size(); ++status) {
      bool used = false;
      for (const run_message& message : m.messages)
        used = used || message.status == static_cast<int>(status);
      EXPECT_EQ(texts[status].empty(), !used) << m.manual << ", status " << status;
    }
  }
}

// Returns the fixed words of form, between the %s and %d that a line
// fills in, each with its white space made one space and trimmed.
std::vector<std::string> fixed_words(const char* form) {
  std::vector<std::string> words;
  std::string word;
  auto keep = [&] {
    word = one_line(word);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const char* c = form; *c != '\0'; ++c) {
    if (c[0] == '%' && (c[1] == 's' || c[1] == 'd')) {
      keep();
      ++c;
    } else {
      word += *c;
    }
  }
  keep();
  return words;
}

TEST(Manual, EachPlatformsManualTellsEveryErrorLine) {
  const struct {
    const char* manual;
    unsigned platform;
    // The refusal of a missing file, as the platform's program words it:
    // the example shows a line whole, the system's words included.
    const char* missing;
  } manuals[] = {
      {"dayturn.1.txt", ON_LINUX, "dayturn: WEEK.evt: No such file or directory"},
      // Windows words it as Windows does; wine has words of its own.
      {"windows/DAYTURN.TXT", ON_WINDOWS,
       "dayturn: WEEK.evt: The system cannot find the file specified."},
      {"dos/DAYTURN.TXT", ON_DOS, "dayturn: WEEK.evt: file not found"},
  };
  for (const auto& m : manuals) {
    const std::string manual = one_line(read_file(std::string(DAYTURN_MANUALS) + "/" + m.manual));
    EXPECT_NE(manual.find(std::string("\"") + m.missing), std::string::npos)
        << m.manual << " does not show \"" << m.missing << "\"";
    for (const error_line& line : ERROR_LINES) {
      if ((line.platforms & m.platform) == 0) continue;
      // The words of the form, in their order.
      std::size_t at = 0;
      for (const std::string& word : fixed_words(line.text)) {
        at = manual.find(word, at);
        if (at == std::string::npos) break;
        at += word.size();
      }
      EXPECT_NE(at, std::string::npos) << m.manual << " does not tell \"" << line.text << "\"";
    }
  }
}

}  // namespace
