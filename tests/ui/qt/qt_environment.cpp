/*
 * Makes one QApplication for the whole test program through a GoogleTest global environment, built
 * before the first test and destroyed after the last. It also gives window tests an event-loop
 * wait with a deadline and a list of the visible message boxes.
 */
#include "tests/ui/qt/qt_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>

namespace tamarind::testing {
namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "tamarind-test";
  // QApplication keeps references to argc and argv, so both live in this object for as long as the
  // application does.
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the loop every few milliseconds, so that `done` is checked while nothing else happens.
  QTimer wake;
  wake.start(5);
  while (!done()) {
    // The deadline is checked only after `done`, so a `done` that holds past the deadline still
    // returns true.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::vector<QMessageBox*> OpenErrorBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box != nullptr && box->isVisible()) boxes.push_back(box);
  }
  return boxes;
}

}  // namespace tamarind::testing
