#pragma once

#include <cstddef>
#include <optional>

#include "link/bytes.h"

// A two-wire adapter hands back what it sends: the request, or its tail when the first bytes
// were lost while the line turned round, and its last byte may come back spoilt. Pure
// functions over the bytes received after a request, no I/O.

// How a line has been seen to echo: request bytes lost at its start, and whether the last
// echoed byte came back different.
struct EchoShape {
    size_t lost = 0;
    bool spoiltLast = false;
    bool operator==(const EchoShape &) const = default;
};

// The most request bytes an echo may have lost at its start.
constexpr size_t kMaxEchoLost = 3;
// The fewest bytes an echo that lost some must keep: fewer match an answer's first by chance.
constexpr size_t kMinPartialEcho = 3;

struct EchoMatch {
    enum class Verdict {
        Undecided, // the bytes so far may still be an echo: too few to tell
        None,      // no echo leads the bytes
        Found,     // the first `length` bytes are an echo of the request
    } verdict = Verdict::None;
    size_t length = 0;
    EchoShape shape;
    bool operator==(const EchoMatch &) const = default;
};

// While bytes still come: an echo is Found only when bytes follow it, because a frame equal to
// its request is never an answer (its command byte differs) but the request's echo alone is
// no answer either. known, the shape this line has shown before, is tried first and lets a
// one-byte echo come back spoilt (nothing else tells such a byte from an answer's first).
EchoMatch MatchEcho(const bytes &received, const bytes &request, const std::optional<EchoShape> &known = {});

// The same once nothing more comes: bytes that are an echo and nothing else are Found too
// (bytes equal to a read request are also its answer without data: the caller decides).
EchoMatch MatchEchoAtEnd(const bytes &received, const bytes &request, const std::optional<EchoShape> &known = {});

// The bytes after the echo that match found at their start.
bytes AfterEcho(const bytes &received, const EchoMatch &match);
