/*
 * Draws and erases a progress line on stderr; shown_ is decided once, at construction, and dirty_
 * records whether text is on screen.
 */
#include "cli/progressline.h"

#include <unistd.h>

#include <cstdio>

ProgressLine::ProgressLine(const CliContext &context) : shown_(!context.options.quiet && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine()
{
    Clear();
}

void ProgressLine::Show(const std::string &text)
{
    if (!shown_) return;
    // \r returns to the start of the line and ESC [K erases to its end, so each call replaces the
    // previous text.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    dirty_ = true;
}

void ProgressLine::Clear()
{
    if (!dirty_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    dirty_ = false;
}
