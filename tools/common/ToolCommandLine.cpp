// The tools' command-line style; see ToolCommandLine.h.
#include "tools/common/ToolCommandLine.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "review/HelpText.h"

namespace toolcli {
namespace {

// About 292 years: the longest span whose nanoseconds still fit in 64 bits.
constexpr double kMaxSeconds = 9.2e9;

// CLI11's generated help with the tool's own usage line at the top.
class TUsageFormatter : public CLI::Formatter {
 public:
  explicit TUsageFormatter(std::string usageLine) : FUsageLine(std::move(usageLine)) {}
  std::string make_usage(const CLI::App* app, std::string) const override {
    return FUsageLine + "\n\n" + app->get_description() + "\n";
  }
  std::string make_description(const CLI::App*) const override { return {}; }
  // An option's value by its name alone (defaults and limits are in its text).
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_type_size() == 0) return {};
    return " " + option->get_type_name();
  }

 private:
  std::string FUsageLine;
};

}  // namespace

TToolCommandLine::TToolCommandLine(std::string toolName, std::string synopsis,
                                   std::string description)
    : FToolName(std::move(toolName)),
      FUsageLine(WrappedUsage("usage: " + FToolName, synopsis)),
      FApp(std::move(description), FToolName) {
  FApp.formatter(std::make_shared<TUsageFormatter>(FUsageLine));
  // Two spaces at least between an option and its text (the longest is 26 columns with its
  // indent), which is how the help's layout finds the text's column.
  FApp.get_formatter()->column_width(30);
  FApp.allow_extras();  // unknown words are reported in this style below, not CLI11's
}

std::string TToolCommandLine::Message(const CLI::Error& error) const {
  // CLI11 names a missing value as "--seek: 1 required TEXT missing".
  const std::string text = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) &&
      text.find(" missing") != std::string::npos)
    return text.substr(0, text.find(':')) + " needs a value";
  return text;
}

bool TToolCommandLine::NeedsArguments() const {
  for (const CLI::Option* option : FApp.get_options())
    if (option->get_required()) return true;
  return false;
}

std::optional<int> TToolCommandLine::Parse(int argc, char** argv) {
  // Run bare, a tool that needs something says only how to call it.
  if (argc <= 1 && NeedsArguments()) {
    std::fprintf(stderr, "%s\n", FUsageLine.c_str());
    return kExitUsage;
  }
  try {
    FApp.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(WrapHelpText(FApp.help()).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%s: %s\n%s\n", FToolName.c_str(), Message(error).c_str(),
                 FUsageLine.c_str());
    return kExitUsage;
  }
  const std::vector<std::string> extras = FApp.remaining();
  if (extras.empty()) return std::nullopt;
  const std::string& word = extras.front();
  const bool option = word.size() > 1 && word[0] == '-';
  std::fprintf(stderr, "%s: %s: %s\n%s\n", FToolName.c_str(), word.c_str(),
               option ? "unknown option" : "unexpected argument", FUsageLine.c_str());
  return kExitUsage;
}

CLI::Validator SecondsValidator(double minimum) {
  return CLI::Validator(
      [minimum](std::string& text) -> std::string {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !std::isfinite(seconds) || seconds < minimum ||
            seconds > kMaxSeconds)
          return "needs a number of seconds from " + CLI::detail::to_string(minimum) + " to " +
                 CLI::detail::to_string(kMaxSeconds) + ", not \"" + text + "\"";
        return {};
      },
      "");
}

CLI::Validator Unnamed(CLI::Validator check) {
  check.description("");
  return check;
}

}  // namespace toolcli
