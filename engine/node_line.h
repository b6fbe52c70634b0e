#pragma once
#include <string>

#include "engine/proxy_node.h"

// The node line: one node as 32 fields joined by the byte 0x07, in which the settings file
// keeps every node of every proxy group. Link, display name and remarks are Base64.

// Appends the node's line to `out`. Line feeds in the node's own `network` become NUL bytes
// (the node is changed). Bytes 0x07 and 0x08 in the plain text fields are written as blanks:
// they separate the fields and the records around the line, and one of them inside a field
// would shift every field behind it when the line is read back.
void SerializeNodeLine(ProxyNode& node, std::string& out);

// A new node read from `line`, or null when the line has fewer than 31 fields. Fields that
// fail their read rule keep the node's defaults (numbers out of their field's range too).
// The node takes the next node id.
NodePtr ParseNodeLine(const std::string& line);
// The same, with the node's memory from `arena` (see node_arena.h) when it is not null.
NodePtr ParseNodeLine(const std::string& line, class NodeArena* arena);
