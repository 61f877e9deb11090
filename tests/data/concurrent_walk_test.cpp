// Walks through the documents table's seven orders while other processes
// append and change documents, as several workstations do on one archive.
// Whatever the writers do, a walk forwards must meet ever greater
// (key, record) pairs and a walk backwards ever smaller ones: a step that
// goes back to the front of the order, or lands on a record whose key puts
// it elsewhere, is the navigation's fault, never the data's.
//
// ORLIX_WALK_STEPS sets the number of steps (a longer hunt by hand:
// ORLIX_WALK_STEPS=20000000 build/tests/data_tests --gtest_filter='ConcurrentWalk*').

#include "data/document_writes.h"
#include "data/table_fixture.h"
#include "data/tableclass.h"
#include "platform/xbase/expression.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using datatest::appendDocument;
using datatest::openDocuments;
using datatest::replaceDocument;

constexpr int kAppenders = 3;
constexpr int kReplacers = 2;
constexpr int kInitialRows = 60;
constexpr int kStepsPerRun = 40;
constexpr std::int64_t kDefaultSteps = 60000;

std::int64_t stepsToWalk() {
  const QByteArray steps = qgetenv("ORLIX_WALK_STEPS");
  return steps.isEmpty() ? kDefaultSteps : steps.toLongLong();
}

// The fields of stored record bytes, for the order's key expression.
class StoredRecord : public xbase::FieldSource {
 public:
  StoredRecord(const xbase::Table& table, QByteArrayView bytes, std::uint32_t number)
      : table_(table), bytes_(bytes), number_(number) {}
  std::optional<xbase::Value> fieldValue(QStringView name) const override {
    const int position = table_.fieldPos(name);
    if (position == 0) return std::nullopt;
    auto value = table_.fieldFromRecord(bytes_, position);
    if (!value.ok()) return std::nullopt;
    return value.value();
  }
  std::uint32_t recordNumber() const override { return number_; }

 private:
  const xbase::Table& table_;
  QByteArrayView bytes_;
  std::uint32_t number_;
};

// One landing of the walk: where it went and the record as it was read there.
struct Landing {
  bool forward;
  std::uint32_t record;
  QByteArray bytes;
};

class ConcurrentWalkTest : public datatest::DataFolderTest {
 protected:
  void SetUp() override {
    datatest::DataFolderTest::SetUp();
    createTable("DOCUMENTI");
    auto table = openDocuments(false);
    ASSERT_TRUE(table->USED());
    ASSERT_TRUE(table->createOrders().ok());
    std::mt19937 random(7);
    for (int n = 0; n < kInitialRows; ++n) ASSERT_TRUE(appendDocument(*table, random).ok());
    ASSERT_TRUE(table->close().ok());
    stop_ = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(stop_, MAP_FAILED);
    new (stop_) std::atomic<int>(0);
  }

  void TearDown() override {
    stopWriters();
    if (stop_ != nullptr && stop_ != MAP_FAILED) ::munmap(stop_, sizeof(std::atomic<int>));
    datatest::DataFolderTest::TearDown();
  }

  // A writer process: repeats `write` until told to stop; exits 0 when at
  // least one write went through.
  template <typename Write>
  void startWriter(unsigned seed, Write write) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 random(seed);
      auto table = openDocuments(true);
      int done = 0;
      while (table->USED() && stop_->load() == 0) done += write(*table, random).ok() ? 1 : 0;
      ::_exit(done > 0 ? 0 : 1);
    }
    writers_.push_back(pid);
  }

  // Stops the writers; answers how many failed.
  int stopWriters() {
    if (stop_ == nullptr || stop_ == MAP_FAILED) return 0;
    stop_->store(1);
    int failed = 0;
    for (const pid_t pid : writers_) {
      int status = 0;
      if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    writers_.clear();
    return failed;
  }

  // Checks one run of the walk: each landing after the first must lie after
  // (forward) or before (backward) the one before it in the order.
  std::string checkRun(const data::TableClass& table, const xbase::Expression& key,
                       const std::vector<Landing>& run) const {
    std::pair<QString, std::uint32_t> previous;
    for (std::size_t i = 0; i < run.size(); ++i) {
      const Landing& landing = run[i];
      const xbase::Evaluation value = key.evaluate(StoredRecord(table, landing.bytes, landing.record));
      if (!value.ok()) return "key not computed: " + value.error.toStdString();
      const std::pair<QString, std::uint32_t> here{value.value.toString(), landing.record};
      if (i > 0 && (landing.forward ? !(previous < here) : !(here < previous))) {
        std::ostringstream out;
        out << (landing.forward ? "forward" : "backward") << " step " << i << " went from record "
            << previous.second << " (key '" << previous.first.toStdString() << "') to record " << here.second
            << " (key '" << here.first.toStdString() << "')";
        return out.str();
      }
      previous = here;
    }
    return {};
  }

  std::atomic<int>* stop_ = nullptr;
  std::vector<pid_t> writers_;
};

TEST_F(ConcurrentWalkTest, WalksFollowEveryOrderWhileOthersAppendAndChange) {
  for (int n = 0; n < kAppenders; ++n) startWriter(100 + n, appendDocument);
  for (int n = 0; n < kReplacers; ++n) startWriter(200 + n, replaceDocument);

  auto table = openDocuments(true);
  ASSERT_TRUE(table->USED());
  const int orders = table->orders().orderCount();
  ASSERT_EQ(orders, 7);
  const std::int64_t steps = stepsToWalk();
  std::int64_t walked = 0;
  std::vector<std::string> faults;
  QElapsedTimer clock;
  clock.start();
  std::vector<Landing> run;
  auto land = [&](bool forward) {
    run.push_back({forward, table->recNo(), table->recordBytes().toByteArray()});
    ++walked;
  };
  // Runs of steps from the top, from the bottom, and from near the top back
  // to the beginning, where appended records wait with their blank keys.
  for (int round = 0; walked < steps && faults.size() < 5; ++round) {
    const int order = 1 + round % orders;
    ASSERT_TRUE(table->setOrder(order).ok());
    const xbase::Expression key = xbase::Expression::compile(table->orderKeyExpression());
    for (int kind = 0; kind < 3; ++kind) {
      run.clear();
      const bool fromTop = kind != 1;
      ASSERT_TRUE((fromTop ? table->goTop() : table->goBottom()).ok());
      if (table->eof()) continue;
      land(fromTop);
      const int forwardSteps = kind == 0 ? kStepsPerRun : kind == 2 ? 3 : 0;
      for (int n = 0; n < forwardSteps; ++n) {
        const auto status = table->skip(1);
        ASSERT_TRUE(status.ok()) << status.message().toStdString();
        if (table->eof()) break;
        land(true);
      }
      if (kind != 0 && !table->eof()) {
        for (int n = 0; n < kStepsPerRun && !table->eof(); ++n) {
          const auto status = table->skip(-1);
          ASSERT_TRUE(status.ok()) << status.message().toStdString();
          if (table->bof()) break;
          land(false);
        }
      }
      if (std::string fault = checkRun(*table, key, run); !fault.empty())
        faults.push_back("order " + table->orderName().toStdString() + ": " + fault + " (after " +
                         std::to_string(walked) + " steps, " + std::to_string(clock.elapsed()) + " ms)");
    }
  }
  const qint64 elapsed = clock.elapsed();
  EXPECT_EQ(stopWriters(), 0) << "a writer could not write";
  // A record the walk met while a writer moved it is no damage.
  EXPECT_TRUE(table->ordersInStep());
  const auto records = table->recCount();
  ASSERT_TRUE(records.ok());
  std::cout << "[ walked   ] " << walked << " steps in " << elapsed << " ms while the table grew to "
            << records.value() << " records\n";
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
