// The App's operations that the page may call, by name.
#pragma once

#include "bridge/operations.h"

namespace orefold::appcore {
class App;
}

namespace orefold::bridge {

// Every bound operation of `app`; `app` must outlive the table and the bridge serving it.
OperationTable AppOperations(appcore::App& app);

}  // namespace orefold::bridge
