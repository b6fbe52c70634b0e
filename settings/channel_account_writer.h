#pragma once
#include "settings/plain_sink.h"

class WorkPool;

// The channel-account text: one record per registered channel (the settings tab is not a
// channel and is never stored), each with its proxy groups and their node lines, written to
// `sink` record by record. With a pool, the node lines are made on its threads.
void WriteChannelAccounts(PlainSink& sink, WorkPool* pool);
