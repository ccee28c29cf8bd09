// The records as a user sees them: the probe program logs, these tests read its standard
// error and standard output and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::testsupport::Quoted;

struct FRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the probe with `args` under the environment assignment `env` ("TZ=UTC").
FRun runProbe(const std::string& args, const std::string& env = "") {
  static const corvane::testsupport::FTempDir dir("mlog_probe");
  const fs::path out = dir / "probe.out";
  const fs::path err = dir / "probe.err";
  const std::string command =
      Quoted(MLOG_PROBE) + " " + args + " >" + Quoted(out) + " 2>" + Quoted(err);
  FRun run;
  run.Status = corvane::testsupport::RunShell(command, env);
  run.Out = readFile(out);
  run.Err = readFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// The line of the probe's call marked "// @tag".
int probeLine(const std::string& tag) {
  std::ifstream in(MLOG_PROBE_SOURCE);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.find("// @" + tag) != std::string::npos &&
        line.size() == line.find("// @" + tag) + 4 + tag.size())
      return number;
  }
  ADD_FAILURE() << "no call tagged " << tag;
  return -1;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d{4}))";

// One record line: time, level, caller, message.
std::regex recordLine(const std::string& level, const std::string& tag,
                      const std::string& message) {
  return std::regex("^" + kTime + "\t" + level +
                    "\tmlog/probe\\.cpp:" + std::to_string(probeLine(tag)) + "\t" + message + "$");
}

std::string quote(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The stack text: pairs of lines, function then tab, path ":" line, from the caller out.
void expectStack(const std::vector<std::string>& got, std::size_t from, const std::string& tag) {
  ASSERT_GE(got.size(), from + 4);  // at least the caller and main
  // The probe's run(), however the platform spells a name: with its parameters (GCC, Clang) or
  // without (MSVC's debug information).
  EXPECT_TRUE(std::regex_search(got[from], std::regex(R"(\brun\b)"))) << got[from];
  EXPECT_TRUE(std::regex_match(
      got[from + 1], std::regex("\t.*tests/mlog/probe\\.cpp:" + std::to_string(probeLine(tag)))))
      << got[from + 1];
  EXPECT_EQ(got[from + 2], "main");
  for (std::size_t i = from; i + 1 < got.size(); i += 2) {
    EXPECT_NE(got[i][0], '\t') << got[i];
    EXPECT_EQ(got[i + 1][0], '\t') << got[i + 1];
    EXPECT_EQ(got[i + 1].find("mlog/mlog.hpp"), std::string::npos) << got[i + 1];
    EXPECT_EQ(got[i + 1].find("mlog/logger.cpp"), std::string::npos) << got[i + 1];
  }
  EXPECT_EQ(got.back().find("_start"), std::string::npos);
}

struct FCase {
  std::string tag, level, message;
  int status;  // 2 after a panic record, 1 after a fatal one
};

// Runs one tagged call and checks its record: the exit status, nothing on standard output,
// the record line, and a stack text after it exactly from warn up. A panic dump after the
// record is not part of it.
FRun expectRecord(const FCase& c, const std::string& args) {
  const FRun run = runProbe(args);
  EXPECT_EQ(run.Status, c.status);
  EXPECT_EQ(run.Out, "");
  // One line ending for the whole stream, the panic dump's included.
  EXPECT_EQ(run.Err.find('\r'), std::string::npos) << run.Err;
  auto got = lines(run.Err);
  got.erase(std::find_if(got.begin(), got.end(),
                         [](const std::string& line) { return line.rfind("panic: ", 0) == 0; }),
            got.end());
  if (got.empty()) {
    ADD_FAILURE() << "no record";
    return run;
  }
  EXPECT_TRUE(std::regex_match(got[0], recordLine(c.level, c.tag, quote(c.message)))) << got[0];
  if (c.level == "DEBUG" || c.level == "INFO") {
    EXPECT_EQ(got.size(), 1u) << run.Err;
    EXPECT_EQ(run.Err.back(), '\n');
  } else {
    expectStack(got, 1, c.tag);
  }
  return run;
}

TEST(Record, EachCallWritesItsRecordToStandardError) {
  const FCase cases[] = {
      {"info", "INFO", "err", 0},
      {"info-d", "INFO", "x=5", 0},
      {"info-extra", "INFO", "err%!(EXTRA <nil>, int=482)", 0},
      {"info-percent", "INFO", "100%", 0},
      {"debugf", "DEBUG", "d=deep", 0},
      {"debug-text", "DEBUG", "a b", 0},
      {"debug-ints", "DEBUG", "1 2", 0},
      {"debug-mixed", "DEBUG", "a1", 0},
      {"debug-none", "DEBUG", "", 0},
      {"warn", "WARN", "careful now", 0},
      {"errorf", "ERROR", "bad 9", 0},
      {"error", "ERROR", "broken", 0},
  };
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.tag);
    expectRecord(c, c.tag);
  }
}

// The zones the probe runs in, spelled the way each platform's C runtime reads TZ: IANA names
// on Linux; on Windows a name, the hours west of UTC and an optional summer-time name.
#if defined(_WIN32)
const std::string kUtc = "TZ=UTC0", kKolkata = "TZ=IST-05:30", kNewYork = "TZ=EST5EDT";
#else
const std::string kUtc = "TZ=UTC", kKolkata = "TZ=Asia/Kolkata", kNewYork = "TZ=America/New_York";
#endif

TEST(Record, TimeZoneOffsetOrZ) {
  struct FZone {
    std::string tz;
    std::string offset;  // what the time must end in, as a regex
  };
  const FZone zones[] = {{kUtc, "Z"}, {kKolkata, R"(\+0530)"}, {kNewYork, "-0[45]00"}};
  for (const FZone& zone : zones) {
    const std::string err = runProbe("info", zone.tz).Err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\S+\.\d{3})" + zone.offset + "\t")))
        << zone.tz << ": " << err;
  }
}

// The offset is the zone's at each record's own instant, for records of one logger: across a
// year boundary, either side of the change to summer time, and in summer, where a TZ spelling
// the C runtime only half reads (a trailing space, under Wine) shifts the time and winter
// alone would not show it.
TEST(Record, ZoneOffsetAtEachRecordsInstant) {
  struct FInstants {
    std::string zone;
    std::vector<std::string> seconds;  // one record at each, in this order
    std::vector<std::string> want;     // the records' time elements
  };
  const FInstants rows[] = {
      // 2025-12-31T23:30Z, 2026-07-15T12:00Z
      {kKolkata,
       {"1767223800", "1784116800"},
       {"2026-01-01T05:00:00.000+0530", "2026-07-15T17:30:00.000+0530"}},
      // 2026-01-01T02:00Z, 2026-07-15T12:00Z
      {kNewYork,
       {"1767232800", "1784116800"},
       {"2025-12-31T21:00:00.000-0500", "2026-07-15T08:00:00.000-0400"}},
      {kUtc,
       {"1767225599", "1784116800"},
       {"2025-12-31T23:59:59.000Z", "2026-07-15T12:00:00.000Z"}},
      // 2026-03-08T06:30Z and 08:30Z, either side of 2:00 local
      {kNewYork,
       {"1772951400", "1772958600"},
       {"2026-03-08T01:30:00.000-0500", "2026-03-08T04:30:00.000-0400"}},
  };
  for (const FInstants& row : rows) {
    std::string args;
    for (const std::string& s : row.seconds)
      args += " record-at=" + s;
    std::vector<std::string> times;
    for (const std::string& line : lines(runProbe(args, row.zone).Err))
      times.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(times, row.want) << row.zone;
  }
}

// The time is taken at the call, before the message (and from warn up the stack text) is
// built: the value's String() prints the time it was formatted at, then lets the clock pass.
TEST(Record, TimeIsTheTimeOfTheCall) {
  const FRun run = runProbe("warn-stamped", kUtc);
  const auto stamp = lines(run.Out);
  const auto got = lines(run.Err);
  ASSERT_EQ(stamp.size(), 1u) << run.Out;
  ASSERT_FALSE(got.empty()) << run.Err;
  EXPECT_TRUE(std::regex_match(got[0], recordLine("WARN", "warn-stamped", "stamped"))) << got[0];
  const std::string recorded = got[0].substr(0, got[0].find('\t'));
  EXPECT_LE(recorded, stamp[0]) << "the record is stamped after its message was built";
}

TEST(Record, RecordsKeepTheirOrderAndOnlyWarnGetsAStack) {
  const auto got = lines(runProbe("info warn info-d").Err);
  ASSERT_GE(got.size(), 3u);
  EXPECT_TRUE(std::regex_match(got[0], recordLine("INFO", "info", "err"))) << got[0];
  EXPECT_TRUE(std::regex_match(got[1], recordLine("WARN", "warn", "careful now"))) << got[1];
  EXPECT_TRUE(std::regex_match(got.back(), recordLine("INFO", "info-d", "x=5"))) << got.back();
}

TEST(Record, PanicWritesTheRecordThenThePanicAndExitsWithTwo) {
  const FCase cases[] = {{"panic", "PANIC", "boom 7", 2},
                         {"panic-values", "PANIC", "lost disk", 2}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const FRun run = expectRecord(c, c.tag + " info");
    const std::size_t panic = run.Err.find("\npanic: " + c.message + "\n\n");
    ASSERT_NE(panic, std::string::npos) << run.Err;
    expectStack(lines(run.Err.substr(panic + 1)), 2, c.tag);
    EXPECT_EQ(run.Err.find("\terr\n"), std::string::npos);  // nothing runs after the panic
  }
}

TEST(Record, FatalWritesTheRecordAndExitsWithOne) {
  const FCase cases[] = {{"fatal", "FATAL", "bye 3", 1}, {"fatal-values", "FATAL", "1 2", 1}};
  for (const FCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const FRun run = expectRecord(c, c.tag + " info");
    EXPECT_EQ(run.Err.find("panic:"), std::string::npos);
    EXPECT_EQ(run.Err.find("\terr\n"), std::string::npos);  // nothing runs after the record
  }
}

TEST(Record, SourceLabelIsAFieldAfterTheMessage) {
  const auto got = lines(runProbe("source").Err);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      got[0], recordLine("INFO", "source", quote(R"(with source	{"source": "probe \"x\""})"))))
      << got[0];
}

// Below the minimum level nothing is formatted, not even the values' own String().
TEST(Record, DroppedLevelsAreNeverFormatted) {
  const FRun run = runProbe("info-level");
  EXPECT_EQ(run.Out, "");
  const auto got = lines(run.Err);
  ASSERT_EQ(got.size(), 1u) << run.Err;
  EXPECT_TRUE(std::regex_match(got[0], recordLine("INFO", "info-level", "shown"))) << got[0];
}

// A fatal stop writes no record: "panic: ", the text and the stack text of a record, from the
// caller outward, with the stream's one line ending; status 2.
TEST(Record, FatalStopWritesThePanicDumpOfARecord) {
  const FRun run = runProbe("fatal-stop");
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err.find('\r'), std::string::npos) << run.Err;
  ASSERT_EQ(run.Err.rfind("panic: no way on\n\n", 0), 0u) << run.Err;
  expectStack(lines(run.Err), 2, "fatal-stop");
  EXPECT_EQ(run.Err.back(), '\n');
}

TEST(Record, BadConfigurationStopsTheProcess) {
  const FRun run = runProbe("bad-config");
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err.rfind("panic: no encoder registered for name \"json\"\n\n", 0), 0u) << run.Err;
}

// Records from several threads arrive whole: one write per record under the output's lock.
TEST(Record, ConcurrentRecordsDoNotInterleave) {
  const FRun run = runProbe("threads");
  const auto got = lines(run.Err);
  ASSERT_EQ(got.size(), 8u * 200u);
  const std::regex whole("^" + kTime + R"(\tINFO\tmlog/probe\.cpp:\d+\tthread (\d) record \d+ )" +
                         "([a-h])\\3{299}$");
  for (const std::string& line : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[3].str()[0], 'a' + (m[2].str()[0] - '0'));
  }
}

}  // namespace
