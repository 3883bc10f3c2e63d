#pragma once
// The application object of the editor. With the environment variable
// MOBRIS_STALL_LOG set it also watches the interface thread: every event whose
// delivery keeps the thread longer than the threshold, and every turn of the
// event loop that stays busy that long, is written to the diagnostic output
// as "[lento] ...". The value is the threshold in milliseconds ("1" or any
// text that is not a positive number means 100 ms).
#include <QApplication>
#include <QElapsedTimer>

namespace mobris {

// The threshold MOBRIS_STALL_LOG asks for; 0 when the variable is unset or empty.
double stallThresholdMs(const char* value);

class EditorApplication : public QApplication {
 public:
  EditorApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void loopAwake();
  void loopIdle();

  double thresholdMs_ = 0;
  int depth_ = 0;
  QElapsedTimer turn_;
};

}  // namespace mobris
