// The data on a database server: the sample loaded into a server gives the
// outputs it gives in SQLite files, byte for byte; a load is all or
// nothing there too; a run beside a load writes one state of the data; and
// readers beside a load each write the data before or after it, none
// failing.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/data_snapshot.h"
#include "tests/testing/changed_sample.h"
#include "tests/testing/external_readers.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/test_server.h"
#include "tools/batch/batch_commands.h"
#include "tools/generate/sample_generator.h"
#include "tools/load/loader.h"

namespace mirabo::tools {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Said {
  int status;
  std::string said;
};

const char* const kTables[] = {"FEATURES", "SUPPLIER", "REVIEW", "CATEGORY", "ISSUES"};

std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const char* t : kTables) {
    files.push_back(std::string(MIRABO_SOURCE_DIR) + "/data/sample/" + t + ".csv");
  }
  return files;
}

LoadResult LoadInto(const std::string& data, const std::vector<std::string>& files,
                    bool replace = true) {
  LoadOptions o;
  o.data_dir = data;
  o.replace = replace;
  o.wait_seconds = 30;
  return Load(files, o);
}

// What a reader sees of an output: a PDF's text (its bytes carry the time
// it was made), any other file's bytes.
std::string TextOf(const std::string& path) {
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".pdf") != 0) return ReadFile(path);
  return testing::RunCommand("pdftotext '" + path + "' -").value_or("<no pdftotext>");
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::TestDatabase db = testing::NewTestDatabase();
    if (!db.skip.empty()) GTEST_SKIP() << db.skip;
    ASSERT_EQ(db.error, "");
    uri_ = db.uri;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    chdir_ = std::make_unique<testing::ScopedChdir>(out_.path());
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  static Said InProcess(const std::string& command, const std::vector<std::string>& args) {
    std::ostringstream err;
    std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
    const int status = RunBatchCommand(command, args);
    std::cerr.rdbuf(old);
    return {status, err.str()};
  }

  // `command` with --data `data` --force and `rest`, whose last word is the
  // output's name; the output as a reader sees it.
  std::string Output(const std::vector<std::string>& c, const std::string& data) {
    std::vector<std::string> args = {"--data", data, "--force"};
    args.insert(args.end(), c.begin() + 1, c.end());
    const Said r = InProcess(c[0], args);
    EXPECT_EQ(r.status, kBatchDone) << r.said;
    return TextOf(out_.File(c.back()));
  }

  int64_t Count(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    if (!testing::RunSql(uri_, "SELECT count(*) FROM mirabo." + table, &rows)) return -1;
    return std::stoll(rows[0][0]);
  }

  std::string uri_;
  TempDir config_, out_;
  std::unique_ptr<testing::ScopedChdir> chdir_;
};

// The new data of the runs beside a load.
std::vector<std::string> NewData(const TempDir& dir) {
  return testing::WriteChangedSample(std::string(MIRABO_SOURCE_DIR) + "/data/sample", dir);
}

// Every export, page, report and search of the sample: the same on the
// server as in the data files.
TEST_F(ServerTest, TheSampleOnAServerGivesTheFilesOutputsByteForByte) {
  TempDir files;
  ASSERT_TRUE(LoadInto(files.path(), SampleFiles()).ok);
  const LoadResult loaded = LoadInto(uri_, SampleFiles());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  ASSERT_EQ(Count("features"), 3216);

  std::vector<std::vector<std::string>> cases;
  for (const char* t : {"features", "issues", "supplier", "review", "category"}) {
    for (const char* f : {"dbf", "txt"}) cases.push_back({"export", t, f, "out." + std::string(f)});
    cases.push_back({"publish", t, "out.htm"});
  }
  cases.push_back({"export", "--encoding", "utf-8", "--header", "features", "txt", "u.txt"});
  for (const char* order : {"supplier", "review", "category", "issue"}) {
    cases.push_back({"publish", "features", "--order", order, "--value", "2", "out.htm"});
  }
  for (const char* report : {"supplier-table", "review-table", "category-table", "issue-table"}) {
    cases.push_back({"report", report, "--pdf", "out.pdf"});
  }
  for (const char* report : {"features-by-supplier", "features-by-review", "features-by-category",
                             "features-by-issue"}) {
    cases.push_back({"report", report, "--value", "3", "--pdf", "out.pdf"});
  }
  cases.push_back({"search", "modem", "--in", "product,category", "--pdf", "out.pdf"});
  cases.push_back(
      {"search", "ltd", "--in", "product,review,category,supplier", "--pdf", "out.pdf"});
  for (const std::vector<std::string>& c : cases) {
    std::string trace;
    for (const std::string& w : c) trace += w + " ";
    SCOPED_TRACE(trace);
    const std::string from_files = Output(c, files.path());
    const std::string from_server = Output(c, uri_);
    EXPECT_GT(from_files.size(), 100u);
    EXPECT_TRUE(from_server == from_files);
  }
}

// Generated data with accented letters, names that differ only in case and
// exact-width text: every order of the features reads the same on the
// server as in the files (the key columns hold the same bytes).
TEST_F(ServerTest, GeneratedDataWithAccentsOrdersAlike) {
  TempDir csv, files;
  SampleOptions o;
  o.seed = 4242;
  o.features = 6000;
  ASSERT_EQ(WriteSampleData(o, csv.path()), "");
  std::vector<std::string> inputs;
  for (const char* t : kTables) inputs.push_back(csv.File(std::string(t) + ".csv"));
  ASSERT_TRUE(LoadInto(files.path(), inputs).ok);
  const LoadResult loaded = LoadInto(uri_, inputs);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  const std::vector<std::string> cases[] = {
      {"publish", "features", "out.htm"},
      {"publish", "supplier", "out.htm"},
      {"publish", "features", "--order", "supplier", "--value", "7", "out.htm"},
      {"publish", "features", "--order", "category", "--value", "4", "out.htm"},
      {"export", "features", "dbf", "out.dbf"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1] + " " + c[2]);
    EXPECT_TRUE(Output(c, uri_) == Output(c, files.path()));
  }
}

// A refused load changes no table: not those it replaced before the bad
// row, nor the versions readers watch, and a table it made is gone again.
TEST_F(ServerTest, ARefusedLoadLeavesEveryTableAsItWas) {
  ASSERT_TRUE(LoadInto(uri_, {SampleFiles()[1], SampleFiles()[0]}).ok);
  std::vector<std::vector<std::string>> before;
  ASSERT_TRUE(
      testing::RunSql(uri_, "SELECT name, version FROM mirabo.versions ORDER BY name", &before));
  TempDir bad;
  const std::string issues = ReadFile(SampleFiles()[4]);
  const std::string suppliers = ReadFile(SampleFiles()[1]);
  const size_t first = suppliers.find('\n') + 1;
  struct Case {
    const char* why;
    const char* file;  // the last file of the load, which fails
    std::string text;
    const char* said;
  } cases[] = {
      {"a bad number", "ISSUES.csv", issues + "x12,Bad,\n",
       "ISSUES.csv:74: field ISSUE_NUMB: 'x12' is not a number"},
      {"a duplicate in a unique key", "SUPPLIER.csv",
       suppliers + suppliers.substr(first, suppliers.find('\n', first) + 1 - first),
       "SUPPLIER.csv:322: field REFERENCE: 250 repeats line 2: Creates Duplicate Key (40)"},
      {"a missing column", "ISSUES.csv", "ISSUE_NUMB,ISSUE_NAME\n1,One\n",
       "column COMMENTS is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(bad.File(c.file), c.text);
    const LoadResult r = LoadInto(uri_, {SampleFiles()[0], bad.File(c.file)});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
    std::vector<std::vector<std::string>> after;
    ASSERT_TRUE(
        testing::RunSql(uri_, "SELECT name, version FROM mirabo.versions ORDER BY name", &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(Count("features"), 3216);
    EXPECT_EQ(Count("supplier"), 320);
    std::vector<std::vector<std::string>> made;
    ASSERT_TRUE(
        testing::RunSql(uri_, "SELECT count(*) FROM pg_tables WHERE schemaname = 'mirabo'", &made));
    EXPECT_EQ(made[0][0], "3") << "features, supplier and the versions, no more";
  }
}

// A second load waits for the one writing, then gives up with what to do;
// readers of the tables never keep a load waiting.
TEST_F(ServerTest, ALoadWaitsForAnotherLoadButNotForReaders) {
  ASSERT_TRUE(LoadInto(uri_, SampleFiles()).ok);
  {
    testing::HoldingSession other_load(uri_, "BEGIN; SELECT pg_advisory_xact_lock(4924761)");
    ASSERT_TRUE(other_load.holding()) << other_load.error();
    LoadOptions o;
    o.data_dir = uri_;
    o.replace = true;
    o.wait_seconds = 1;
    std::vector<std::string> notices;
    o.notice = [&](const std::string& n) { notices.push_back(n); };
    const LoadResult r = Load({SampleFiles()[4]}, o);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("is locked by another program; close it or end its transaction"),
              std::string::npos)
        << r.error;
    EXPECT_EQ(notices.size(), 1u);
  }
  // A reader in the middle of a transaction of its own holds the table
  // only for its statements: the load goes on.
  testing::HoldingSession reader(uri_, "BEGIN; SELECT count(*) FROM mirabo.issues");
  ASSERT_TRUE(reader.holding());
  reader.Release();
  const LoadResult r = LoadInto(uri_, {SampleFiles()[4]});
  EXPECT_TRUE(r.ok) << r.error;
}

// A load that commits while a run reads (between two of its batches): the
// run starts again and writes the new data; loads before every batch make
// it give up.
TEST_F(ServerTest, ARunBesideALoadWritesOneStateOfTheData) {
  TempDir csv;
  const std::vector<std::string> new_data = NewData(csv);
  const std::vector<std::string> cases[] = {
      {"export", "features", "txt", "out.txt"},
      {"publish", "features", "--order", "supplier", "--value", "1", "out.htm"},
      {"search", "e", "--in", "product,supplier", "--pdf", "out.pdf"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    ASSERT_TRUE(LoadInto(uri_, new_data).ok);
    const std::string expected = Output(c, uri_);
    ASSERT_TRUE(LoadInto(uri_, SampleFiles()).ok);

    int checks = 0;
    app::DataSnapshot::SetCheckHookForTests([&] {
      if (checks++ == 0) {
        ASSERT_TRUE(LoadInto(uri_, new_data).ok);
      }
    });
    EXPECT_TRUE(Output(c, uri_) == expected) << "the output is the new data's, byte for byte";
    EXPECT_GE(checks, 2);

    app::DataSnapshot::SetCheckHookForTests([&] { ASSERT_TRUE(LoadInto(uri_, new_data).ok); });
    std::vector<std::string> args = {"--data", uri_, "--force"};
    args.insert(args.end(), c.begin() + 1, c.end());
    const Said r = InProcess(c[0], args);
    app::DataSnapshot::SetCheckHookForTests(nullptr);
    EXPECT_EQ(r.status, kBatchFailed) << r.said;
    EXPECT_NE(r.said.find("kept changing"), std::string::npos) << r.said;
  }
}

// The desktop entry's data named by the profile, and where a password is
// refused: on the command line and in the profile alike, never repeated.
TEST(ServerLocationTest, APasswordIsRefusedWhereverTheServerIsNamed) {
  TempDir config;
  fs::create_directories(config.File("mirabo"));
  WriteFile(config.File("mirabo/KOLVAN.INI"),
            "[Data]\nLocation=postgresql://anna:s3cret@dbserver/features\n");
  const std::string run =
      "XDG_CONFIG_HOME='" + config.path() + "' QT_QPA_PLATFORM=offscreen '" + MIRABO_BINARY + "' ";
  const std::string cases[] = {
      "--desktop",
      "--data 'postgresql://anna:s3cret@dbserver/features'",
      "export --data 'postgresql://anna@dbserver/features?password=s3cret' features txt out.txt",
      "load --data 'postgresql://anna:s3cret@dbserver/features' FEATURES.csv",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const std::string said = testing::RunCommand(run + c + " 2>&1; echo status=$?").value_or("");
    EXPECT_NE(said.find("holds a password; passwords come from ~/.pgpass or PGPASSWORD"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
    EXPECT_EQ(said.find("status=0"), std::string::npos) << said;
  }
}

// The URI of database `db` as `user` on the server of `uri`.
std::string As(const std::string& uri, const std::string& db, const std::string& user) {
  const size_t slash = uri.find(":///") + 4;
  std::string out = uri.substr(0, slash) + db + uri.substr(uri.find('?'));
  const size_t u = out.find("user=");
  return out.substr(0, u) + "user=" + user;
}

// The README's SQL, run as it stands: the loader loads, a reader reads the
// same outputs as the files give and cannot load.
TEST_F(ServerTest, TheReadmesRolesLetReadersReadAndOnlyTheLoaderLoad) {
  const std::string readme = ReadFile(std::string(MIRABO_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("## Sharing the data on a server");
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> blocks;
  for (int i = 0; i < 2; ++i) {
    at = readme.find("```sql\n", at);
    ASSERT_NE(at, std::string::npos);
    const size_t end = readme.find("```", at + 7);
    blocks.push_back(readme.substr(at + 7, end - at - 7));
    at = end + 3;
  }
  // Statement by statement, as psql runs them (CREATE DATABASE stands alone).
  auto run = [&](const std::string& db, const std::string& block) {
    size_t from = 0;
    for (size_t semi; (semi = block.find(';', from)) != std::string::npos; from = semi + 1) {
      std::string error;
      EXPECT_TRUE(
          testing::RunSql(As(uri_, db, "mirabo"), block.substr(from, semi - from), nullptr, &error))
          << error;
    }
  };
  run("postgres", blocks[0]);
  run("features", blocks[1]);

  const std::string loader = As(uri_, "features", "mirabo_loader");
  const LoadResult loaded = LoadInto(loader, SampleFiles());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  TempDir files;
  ASSERT_TRUE(LoadInto(files.path(), SampleFiles()).ok);
  const std::vector<std::string> c = {"publish", "supplier", "out.htm"};
  EXPECT_TRUE(Output(c, As(uri_, "features", "anna")) == Output(c, files.path()));

  const LoadResult refused = LoadInto(As(uri_, "features", "anna"), {SampleFiles()[4]});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("Access Denied (5)"), std::string::npos) << refused.error;
  // A second load by the loader replaces the tables: readers keep their right.
  ASSERT_TRUE(LoadInto(loader, SampleFiles()).ok);
  EXPECT_TRUE(Output(c, As(uri_, "features", "anna")) == Output(c, files.path()));
}

// Readers in processes of their own while loads replace FEATURES again and
// again: every reader finishes, and writes the data before or after a load.
TEST_F(ServerTest, ReadersBesideALoadEachWriteTheDataBeforeOrAfterIt) {
  TempDir csv;
  const std::vector<std::string> new_data = NewData(csv);
  const std::vector<std::vector<std::string>> readers = {
      {"publish", "features", "OUT.htm"},
      {"export", "features", "txt", "OUT.txt"},
      {"search", "e", "--in", "product,supplier", "--pdf", "OUT.pdf"},
  };
  auto command = [&](size_t i, const std::string& out) {
    std::vector<std::string> args = {MIRABO_BINARY, readers[i][0], "--data", uri_, "--force"};
    for (size_t k = 1; k + 1 < readers[i].size(); ++k) args.push_back(readers[i][k]);
    const std::string& last = readers[i].back();
    args.push_back(out + last.substr(last.find('.')));
    return args;
  };
  // The loader replaces FEATURES alone: the new features beside the old lookups.
  const std::vector<std::string> old_features = {SampleFiles()[0]};
  const std::vector<std::string> new_features = {new_data[0]};
  std::vector<std::string> old_out, new_out;
  ASSERT_TRUE(LoadInto(uri_, SampleFiles()).ok);
  ASSERT_TRUE(LoadInto(uri_, new_features).ok);
  for (size_t i = 0; i < readers.size(); ++i) new_out.push_back(Output(readers[i], uri_));
  ASSERT_TRUE(LoadInto(uri_, old_features).ok);
  for (size_t i = 0; i < readers.size(); ++i) old_out.push_back(Output(readers[i], uri_));
  ASSERT_NE(old_out[0], new_out[0]);

  constexpr int kProcesses = 6;
  constexpr int kRuns = 3;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each process runs its reader again and again, one output a run.
      for (int run = 0; run < kRuns; ++run) {
        std::vector<std::string> args = command(
            p % readers.size(), out_.File("r" + std::to_string(p) + "-" + std::to_string(run)));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
          const std::string err =
              out_.File("r" + std::to_string(p) + "-" + std::to_string(run) + ".err");
          if (!freopen("/dev/null", "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
          execv(argv[0], argv.data());
          _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  // Loads, alternately of the new features and the old, while the readers
  // run: far enough apart that a run sees at most a few of them, as a
  // team's loads are.
  int loads = 0;
  for (size_t done = 0; done < pids.size();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(loads == 0 ? 300 : 1200));
    const LoadResult r = LoadInto(uri_, loads % 2 == 0 ? new_features : old_features);
    EXPECT_TRUE(r.ok) << r.error;
    ++loads;
    done = 0;
    for (pid_t& pid : pids) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader failed";
        pid = -1;
      }
      if (pid < 0) ++done;
    }
  }
  EXPECT_GE(loads, 2);
  for (int p = 0; p < kProcesses; ++p) {
    for (int run = 0; run < kRuns; ++run) {
      const std::string name = "r" + std::to_string(p) + "-" + std::to_string(run);
      const std::string& last = readers[p % readers.size()].back();
      const std::string got = TextOf(out_.File(name + last.substr(last.find('.'))));
      const size_t i = p % readers.size();
      EXPECT_TRUE(got == old_out[i] || got == new_out[i])
          << name << ": " << got.size() << " bytes, old " << old_out[i].size() << ", new "
          << new_out[i].size() << ": " << ReadFile(out_.File(name + ".err"));
    }
  }
}

}  // namespace
}  // namespace mirabo::tools
