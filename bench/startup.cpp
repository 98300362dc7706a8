// The time from starting vekeng to its first drawn main menu, in each renderer,
// on a copy of the demo data with the intro movie switched off (the movie alone
// takes about three seconds). The script closes the window as soon as the menu
// is drawn, so the figure is the whole process: start-up, the menu's first
// frame and the quiet end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double run_once(const std::string &program, const std::string &folder)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("VEK_NO_DIALOGS", "1", 1);
        setenv("VEK_WINDOWED", "1", 1);
        setenv("VEK_INPUT_SCRIPT", (folder + "/script.txt").c_str(), 1);
        int null = open("/dev/null", 1);
        dup2(null, 1);
        dup2(null, 2);
        std::string path = "-path=" + folder;
        execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool shown = read_all(folder + "/allegro.log").find("Menu shown: main") != std::string::npos;
    return shown ? seconds : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        std::printf("No X display: run under xvfb-run.\n");
        return 0;
    }
    std::string root = std::getenv("VEK_ROOT") ? std::getenv("VEK_ROOT") : ".";
    std::string program = argc > 1 ? argv[1] : root + "/vekeng";
    char pattern[] = "/tmp/vekstart-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::string copy = "cp -r '" + root + "/data' '" + folder + "/data'";
    if (std::system(copy.c_str()) != 0)
        return 1;
    std::ofstream(folder + "/script.txt") << "until Menu shown: main\nclose\n";
    std::string settings = read_all(folder + "/data/settings/general.txt");
    for (const char *renderer : {"1146640206", "1330072646"}) {
        std::string text = settings;
        size_t at = text.find("display = ");
        text.replace(at, text.find('\n', at) - at, std::string("display = ") + renderer);
        at = text.find("disable_demo = ");
        text.replace(at, text.find('\n', at) - at, "disable_demo = 1");
        std::ofstream(folder + "/data/settings/general.txt") << text;
        std::vector<double> times;
        for (int i = 0; i < 5; i++)
            times.push_back(run_once(program, folder));
        std::sort(times.begin(), times.end());
        std::printf("%s: start to the first drawn main menu, whole process: median %.3f s (%.3f to %.3f)\n",
                    renderer[1] == '1' ? "software" : "OpenGL  ", times[2], times[0], times[4]);
    }
    std::string clean = "rm -rf '" + folder + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
