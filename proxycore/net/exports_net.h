#pragma once
// The part of the library start that concerns the networking: the data folder (where the
// library's own address settings live) and the program's event callback. Called by GoInit.
#include "proxycore/exports.h"

namespace proxycore::net {

void InitNetworking(const char* dataFolder, ProxyCoreCallback callback);

}  // namespace proxycore::net
