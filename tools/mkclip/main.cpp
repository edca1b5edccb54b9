// kvx-mkclip: the project's test media generator (see README.md and --help).
#include <cstdio>
#include <exception>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/mkclip/ClipWriter.h"
#include "tools/mkclip/Damage.h"
#include "tools/mkclip/DamagedSet.h"
#include "tools/mkclip/Manifest.h"
#include "tools/mkclip/Options.h"
#include "tools/mkclip/StandardSet.h"

namespace {

// Carries out one parsed command and turns its outcome into the process's exit status. When
// ParseCommand returns a code, main ends with it at once; otherwise Run picks the work by the
// command's Kind. Failures travel as exceptions, which main prints on stderr and turns into 1.
int Run(const mkclip::TCommand& command) {
  switch (command.Kind) {
    case mkclip::TCommand::ckStandardSet:
      mkclip::WriteStandardSet(command.Directory);
      break;
    case mkclip::TCommand::ckDamagedSet: {
      const auto names = mkclip::WriteDamagedSet(command.Directory, command.SourceDirectory);
      std::printf("wrote %zu damaged files and %s into %s\n", names.size(),
                  mkclip::kDamagedListName, command.Directory.c_str());
      break;
    }
    case mkclip::TCommand::ckClip:
    case mkclip::TCommand::ckDemo:
      mkclip::WriteClip(command.Clip);
      // Works on the output by its path, so it has to follow WriteClip.
      if (command.Clip.BrokenEditList) mkclip::BreakEditLists(command.Clip.Output);
      if (command.Describe)
        std::printf("%s\n", mkclip::ManifestLine(command.Clip.Output, command.Clip).c_str());
      break;
    case mkclip::TCommand::ckDamage:
      mkclip::WriteDamaged(command.Damage, command.Clip.Output);
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set first, so that FFmpeg's warnings and information lines stay off stderr during all the work
  // that follows.
  av_log_set_level(AV_LOG_ERROR);
  mkclip::TCommand command;
  if (const auto exitCode = mkclip::ParseCommand(argc, argv, command)) return *exitCode;
  try {
    return Run(command);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvx-mkclip: %s\n", error.what());
    return 1;
  }
}
