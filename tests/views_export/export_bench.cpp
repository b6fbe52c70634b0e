// Cost of an export of all five templates at 100,000 nodes through our proxy.dll: the frame in
// which export is pressed (the links are copied under the channel's mutex), the job's time per
// template and in all, and the channel pane's frames (table and pop-up) while the job runs.
// A program to run by hand under Wine beside proxy.dll; it prints its figures and never fails.
//   bench_export [nodes] [output folder]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base64.h"
#include "common/language_table.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/export_work.h"
#include "engine/job_dispatcher.h"
#include "engine/job_hooks.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/tab_pane.h"
#include "shell/tab_view.h"
#include "tests/support/headless_imgui.h"
#include "views/proxy_table.h"
#include "views/export_popup.h"
#include "views/toolbar_actions.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Share links of several families, each node with its own server and port.
std::string LinkOf(int i)
{
    const std::string host = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                             std::to_string(i % 256);
    const std::string port = std::to_string(1000 + (i * 7919) % 60000);
    const std::string name = "#n" + std::to_string(i);
    switch (i % 6) {
    case 0:
        return "vmess://" + Base64Encode(R"({"v":"2","ps":"n)" + std::to_string(i) + R"(","add":")" + host +
                                         R"(","port":")" + port +
                                         R"(","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","net":"tcp"})");
    case 1: return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host + ":" + port + "?security=tls&type=tcp" + name;
    case 2: return "trojan://secret@" + host + ":" + port + "?sni=t.example.com" + name;
    case 3: return "ss://YWVzLTI1Ni1nY206c2VjcmV0@" + host + ":" + port + name;
    case 4: return "hysteria2://pw@" + host + ":" + port + "/?sni=h.example.com" + name;
    default: return "socks5://" + host + ":" + port + name;
    }
}

// The template the job converts now; -1 between conversions (writing a file, or done).
std::atomic<int> convertingTemplate{-1};

// Times each template's conversion of the job's own work.
class TimedWork : public ExportWork {
public:
    explicit TimedWork(std::shared_ptr<ExportWork> inner) : inner_(std::move(inner)) {}
    std::size_t TemplateCount() const override { return inner_->TemplateCount(); }
    std::string TemplateName(std::size_t index) const override { return inner_->TemplateName(index); }
    std::string BuildContent(std::size_t index) override
    {
        const auto start = Clock::now();
        convertingTemplate = static_cast<int>(index);
        std::string content = inner_->BuildContent(index);
        convertingTemplate = -1;
        std::printf("  %-8s %9.1f ms, %10zu bytes\n", inner_->TemplateName(index).c_str(), Ms(start), content.size());
        return content;
    }

private:
    std::shared_ptr<ExportWork> inner_;
};

}  // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string folder = argc > 2 ? argv[2] : std::string();
    auto* settings = new AppSettings();
    auto* app = new AppWindow(settings, true);
    LoadLanguage(1);
    if (GetEngine() == nullptr || !GetEngine()->IsLoaded()) {
        std::printf("proxy.dll is not beside the program\n");
        return 0;
    }
    HeadlessImGui imgui(ImVec2(1280.0f, 720.0f));
    auto channel = std::make_shared<Channel>();
    SetChannelListenHost(*channel, "127.0.0.1");
    channel->port = 7891;
    channel->id = 77;
    GetChannelMap().Insert(channel);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        for (int i = 0; i < nodes; ++i) {
            auto node = std::make_shared<ProxyNode>();
            node->link = LinkOf(i);
            node->id = i + 1;
            channel->nodes.push_back(node);
        }
    }
    TabPane pane;
    pane.Kind = 3;
    pane.ChannelId = channel->id;
    pane.View = std::make_unique<TabView>();
    std::int32_t counter = 0;
    for (ExportTemplate& entry : settings->exportTemplates) entry.selected = 1;

    bool openPopup = true;
    bool pressExport = false;
    auto frame = [&] {
        const auto start = Clock::now();
        if (pressExport) {
            imgui.Key(ImGuiMod_Ctrl, true);
            imgui.Key(ImGuiKey_Y, true);
        }
        imgui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1280.0f, 720.0f));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
            counter = 0;
            ProxyTableView(pane.View.get(), *app, counter, &pane, false);
            if (openPopup) ImGui::OpenPopup("export_popup");
            ExportPopup(*app, *channel, ImGui::GetID("export_popup"), counter, 0);
            ImGui::End();
        });
        if (pressExport) {
            imgui.Key(ImGuiKey_Y, false);
            imgui.Key(ImGuiMod_Ctrl, false);
        }
        openPopup = pressExport = false;
        return Ms(start);
    };
    // The machine's own stalls (other programs, Wine) show in the idle frames as well: they are
    // measured over a span like the job's, so the two can be told apart.
    auto summary = [](std::vector<double> frames) {
        std::sort(frames.begin(), frames.end());
        const auto slow = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 50.0; });
        std::printf("%zu frames, p50 %.2f ms, p99 %.2f ms, max %.2f ms, %ld over 50 ms", frames.size(),
                    frames.empty() ? 0.0 : frames[frames.size() / 2],
                    frames.empty() ? 0.0 : frames[frames.size() * 99 / 100], frames.empty() ? 0.0 : frames.back(),
                    static_cast<long>(slow));
    };
    for (int i = 0; i < 10; ++i) frame();
    std::vector<double> idle;
    const auto idleStart = Clock::now();
    while (Ms(idleStart) < 20000.0) idle.push_back(frame());
    std::printf("idle, 20 s: ");
    summary(idle);
    std::printf("\n");

    // The export button's own work: the links copied under the channel's mutex.
    const auto pressStart = Clock::now();
    ExportSelectedTemplates(*app, *channel);
    const double pressCall = Ms(pressStart);
    GetShellJobQueue().TakeQueuedJobs();
    pressExport = true;
    const double pressFrame = frame();
    std::vector<JobRecord> jobs = GetShellJobQueue().TakeQueuedJobs();
    if (jobs.size() != 1 || !jobs[0].exportWork) {
        std::printf("export queued %zu jobs\n", jobs.size());
        return 0;
    }
    jobs[0].exportWork = std::make_shared<TimedWork>(jobs[0].exportWork);
    const std::string chosen = folder.empty() ? std::string("bench_export") : folder + "\\bench_export";
    GetJobHooks().chooseSaveFile = [chosen](const std::string&, std::string& path) {
        path = chosen;
        return true;
    };

    std::printf("%d nodes, export of all five templates:\n", nodes);
    std::atomic<bool> done{false};
    double jobMs = 0.0;
    std::thread job([&] {
        try {
            const auto start = Clock::now();
            RunJob(jobs[0]);
            jobMs = Ms(start);
        } catch (...) {
            std::printf("the job failed\n");
        }
        done = true;
    });
    std::vector<double> during;
    std::vector<int> slowIn(7, 0);  // frames over 50 ms by the template converted when they began
    openPopup = true;  // the pop-up open again while the job writes
    while (!done) {
        const int phase = convertingTemplate;
        during.push_back(frame());
        if (during.back() > 50.0) ++slowIn[static_cast<std::size_t>(phase + 1)];
    }
    job.join();
    std::printf("job 48: %.1f ms in all\n", jobMs);
    std::printf("export pressed: the button's work %.2f ms, its frame %.2f ms\n", pressCall, pressFrame);
    std::printf("during the job: ");
    summary(during);
    std::printf("\nframes over 50 ms while converting: between conversions %d", slowIn[0]);
    for (std::size_t i = 1; i < slowIn.size(); ++i) std::printf(", template %zu: %d", i - 1, slowIn[i]);
    std::printf("\n");
    return 0;
}
