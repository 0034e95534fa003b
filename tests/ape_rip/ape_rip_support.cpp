#include "tests/ape_rip/ape_rip_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace aperip {

namespace {

std::uint32_t Le(const Bytes& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

void MakeFolders(RipFixture& f) {
    f.ripDir = f.dir.File("rips");
    f.cache = f.dir.File("cache");
    mkdir(f.ripDir.c_str(), 0755);
}

}  // namespace

RipFixture::RipFixture(const vrip::DiscSpec& spec) {
    MakeFolders(*this);
    error = vrip::WriteDisc(spec, dir.path(), disc);
}

RipFixture::RipFixture() {
    MakeFolders(*this);
    disc.folder = dir.File("demo");
    disc.cuePath = disc.folder + "/Demo.cue";
    const ProgramRun made = RunProgram({MAKE_DEMO_DISC, disc.folder});
    if (made.exitStatus != 0) error = "make-demo-disc: " + made.output;
}

ProgramRun Rip(const RipFixture& f, const RipCall& call) {
    vrip::OrvexCall run;
    run.arguments = call.arguments;
    run.workDir = call.workDir.empty() ? f.ripDir : call.workDir;
    run.environment = {"XDG_CACHE_HOME=" + f.cache};
    run.environment.insert(run.environment.end(), call.environment.begin(), call.environment.end());
    return vrip::RunOrvexWith(vrip::OrvexPaths{call.program, ORVEX_LIB_DIR}, f.disc, run);
}

bool Decode(const std::string& apePath, Bytes& pcm, std::string& log) {
    const std::string out = apePath + ".pcm";
    const ProgramRun run = RunProgram({APE_RIP_FFMPEG, "-nostdin", "-v", "error", "-xerror", "-err_detect",
                                       "crccheck+explode", "-i", apePath, "-f", "s16le", "-c:a", "pcm_s16le", "-y", out});
    log = run.output;
    pcm = vrip::ReadFileBytes(out);
    std::remove(out.c_str());
    return run.exitStatus == 0;
}

ApeFields ReadApeFields(const Bytes& file) {
    ApeFields f;
    if (file.size() < 52 || std::string(file.begin(), file.begin() + 4) != "MAC ") return f;
    const std::uint32_t descriptorBytes = Le(file, 8, 4);
    if (file.size() < std::size_t(descriptorBytes) + 24) return f;
    f.version = std::uint16_t(Le(file, 4, 2));
    f.seekTableBytes = Le(file, 16, 4);
    f.headerDataBytes = Le(file, 20, 4);
    f.compressionLevel = std::uint16_t(Le(file, descriptorBytes, 2));
    f.formatFlags = std::uint16_t(Le(file, descriptorBytes + 2, 2));
    f.blocksPerFrame = Le(file, descriptorBytes + 4, 4);
    f.totalFrames = Le(file, descriptorBytes + 12, 4);
    f.valid = true;
    return f;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Unflowed(const std::string& text) {
    std::string joined;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos && end + 2 < text.size(); at = end + 2)
        joined += text.substr(at, end - at) + " ";
    return joined + text.substr(at);
}

std::string From(const std::string& text, const std::string& from) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.substr(at);
}

}  // namespace aperip
