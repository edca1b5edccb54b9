// kvx-mkclip: the project's test media generator (see README.md and --help).
#include <cstdio>
#include <exception>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/mkclip/ClipWriter.h"
#include "tools/mkclip/Damage.h"
#include "tools/mkclip/Options.h"
#include "tools/mkclip/StandardSet.h"

namespace {

int Run(const mkclip::Command& command) {
  switch (command.kind) {
    case mkclip::Command::Kind::StandardSet: mkclip::WriteStandardSet(command.directory); break;
    case mkclip::Command::Kind::Clip:
    case mkclip::Command::Kind::Demo: mkclip::WriteClip(command.clip); break;
    case mkclip::Command::Kind::Damage: mkclip::WriteDamaged(command.damage, command.clip.output); break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  mkclip::Command command;
  if (const auto exitCode = mkclip::ParseCommand(argc, argv, command)) return *exitCode;
  try {
    return Run(command);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvx-mkclip: %s\n", error.what());
    return 1;
  }
}
