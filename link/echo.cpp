#include "link/echo.h"

#include <vector>

namespace {

enum class Fit { No, Partly, Whole };

// How received stands against the echo with lost request bytes missing: No when a byte
// differs (the last one may when spoiling is allowed), Partly while it is shorter, Whole when
// the echo is all in.
Fit FitOf(const bytes &received, const bytes &request, EchoShape &shape, bool spoilAllowed)
{
    const size_t length = request.size() - shape.lost;
    const size_t common = std::min(received.size(), length);
    shape.spoiltLast = false;
    for (size_t i = 0; i < common; ++i) {
        if (received[i] == request[shape.lost + i]) continue;
        if (i + 1 != length || !spoilAllowed) return Fit::No;
        shape.spoiltLast = true;
    }
    return received.size() >= length ? Fit::Whole : Fit::Partly;
}

// The shapes to try, longest echo first; a spoilt last byte counts only where another byte of
// the echo is seen to match, or the line has shown it. An echo that lost bytes keeps enough of
// them not to be an answer's first bytes by chance.
struct Candidate {
    EchoShape shape;
    bool spoilAllowed;
};

std::vector<Candidate> CandidatesFor(const bytes &request, const std::optional<EchoShape> &known)
{
    const auto keeps = [&request](size_t lost) {
        return lost == 0 ? !request.empty() : lost < request.size() && request.size() - lost >= kMinPartialEcho;
    };
    std::vector<Candidate> candidates;
    if (known && keeps(known->lost)) candidates.push_back({*known, known->spoiltLast});
    for (size_t lost = 0; lost <= kMaxEchoLost; ++lost)
        if (keeps(lost)) candidates.push_back({EchoShape{lost, false}, request.size() - lost >= 2});
    return candidates;
}

EchoMatch Match(const bytes &received, const bytes &request, const std::optional<EchoShape> &known, bool atEnd)
{
    if (received.empty()) return {atEnd ? EchoMatch::Verdict::None : EchoMatch::Verdict::Undecided, 0, {}};
    for (Candidate candidate : CandidatesFor(request, known)) {
        const Fit fit = FitOf(received, request, candidate.shape, candidate.spoilAllowed);
        if (fit == Fit::No) continue;
        const size_t length = request.size() - candidate.shape.lost;
        if (fit == Fit::Whole && (received.size() > length || atEnd))
            return {EchoMatch::Verdict::Found, length, candidate.shape};
        if (atEnd) continue; // an echo cut short is no echo
        return {EchoMatch::Verdict::Undecided, 0, {}};
    }
    return {};
}

} // namespace

EchoMatch MatchEcho(const bytes &received, const bytes &request, const std::optional<EchoShape> &known)
{
    return Match(received, request, known, false);
}

EchoMatch MatchEchoAtEnd(const bytes &received, const bytes &request, const std::optional<EchoShape> &known)
{
    return Match(received, request, known, true);
}

bytes AfterEcho(const bytes &received, const EchoMatch &match)
{
    return bytes(received.begin() + static_cast<std::ptrdiff_t>(match.length), received.end());
}
