/*
 * Logs slow work on the interface thread to standard error, with each line prefixed "[lento]". The
 * constructor reads the threshold and, when it is positive, connects the dispatcher's awake and
 * aboutToBlock signals so that loopAwake and loopIdle bracket each loop turn with the shared turn_
 * timer. notify separately times the outermost event delivery, using depth_ to skip nested ones.
 */
#include "host/stall_log.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mobris {

namespace {

constexpr double kDefaultStallMs = 100;

std::string eventName(const QEvent* event) {
  const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
  if (const char* key = types.valueToKey(event->type())) return key;
  return "evento " + std::to_string(int(event->type()));
}

std::string receiverName(const QObject* receiver) {
  if (!receiver) return "?";
  std::string name = receiver->metaObject()->className();
  const QString object = receiver->objectName();
  if (!object.isEmpty()) name += " \"" + object.toStdString() + "\"";
  return name;
}

void writeLine(const std::string& line) {
  std::fprintf(stderr, "[lento] %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// Worked values: "250" gives 250, "250ms" or "abc" gives 100 because parsing must consume the
// whole text, and unset or "" gives 0, which turns logging off.
double stallThresholdMs(const char* value) {
  if (!value || !*value) return 0;
  char* end = nullptr;
  const double ms = std::strtod(value, &end);
  // The negated comparison also sends NaN to the default.
  if (end == value || *end != '\0' || !(ms > 1)) return kDefaultStallMs;
  return ms;
}

EditorApplication::EditorApplication(int& argc, char** argv)
    : QApplication(argc, argv), thresholdMs_(stallThresholdMs(std::getenv("MOBRIS_STALL_LOG"))) {
  if (thresholdMs_ <= 0) return;
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { loopAwake(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { loopIdle(); });
  }
}

void EditorApplication::loopAwake() {
  // A turn can wake the loop several times; only the first wake starts the clock.
  if (!turn_.isValid()) turn_.start();
}

void EditorApplication::loopIdle() {
  if (!turn_.isValid()) return;
  const double ms = turn_.nsecsElapsed() / 1e6;
  // Invalidating marks the turn as done, so the next awake starts a fresh measurement.
  turn_.invalidate();
  if (ms >= thresholdMs_) writeLine("volta do laço de eventos: " + std::to_string(int(ms)) + " ms");
}

bool EditorApplication::notify(QObject* receiver, QEvent* event) {
  if (thresholdMs_ <= 0 || depth_ > 0 || QThread::currentThread() != thread())
    return QApplication::notify(receiver, event);
  // Only the outermost delivery is timed: it includes everything it sets off.
  // Names are taken first: the receiver may be gone afterwards.
  const std::string what = eventName(event) + " -> " + receiverName(receiver);
  QElapsedTimer clock;
  clock.start();
  ++depth_;
  bool handled = false;
  try {
    handled = QApplication::notify(receiver, event);
  } catch (...) {
    // Restores the depth before rethrowing; otherwise every later delivery would be treated as
    // nested and go untimed.
    --depth_;
    throw;
  }
  --depth_;
  const double ms = clock.nsecsElapsed() / 1e6;
  if (ms >= thresholdMs_) writeLine(std::to_string(int(ms)) + " ms: " + what);
  return handled;
}

}  // namespace mobris
