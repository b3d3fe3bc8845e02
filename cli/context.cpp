#include "cli/context.h"

#include <cstdio>

void CliContext::Data(const std::string &line) const
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

void CliContext::Json(const nlohmann::json &document) const
{
    Data(document.dump(2));
    printedJson = true;
}

void CliContext::Info(const std::string &line) const
{
    if (!options.quiet) Warn(line);
}

void CliContext::Warn(const std::string &line) const
{
    std::fprintf(stderr, "lora-modem: %s\n", line.c_str());
}
