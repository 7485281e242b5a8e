#include "capture.h"

namespace tolvin {

void connectCaptureHandlers(MainContext&, QObject*) {}

}  // namespace tolvin
