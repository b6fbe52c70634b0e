#pragma once
#include "engine/job_queue.h"

// The four batch tests over a node list of one channel (jobs 49 to 52): each resets a node's
// results, starts its test in the engine and goes on; the results come back through the event
// callback, which counts them in the finished-test counter. The batch keeps the tests in
// flight bounded by that count: a test starts while started minus finished is at most the
// concurrency setting, so up to that setting plus one run at once.
//
// `job.param` is the address of the channel's live list or of one of its group lists. Every
// node is read under the channel's mutex and only while that list is still the channel's and
// the channel still registered; otherwise the batch ends. Each test's tag names that list
// (FormatTestTag), so that its result reaches the node tested. A job that carries its own
// nodes (`job.nodes`, a filtered view's list) walks those instead, while the channel is still
// registered; their tags name the live list.
void RunBatchTestJob(const JobRecord& job);
