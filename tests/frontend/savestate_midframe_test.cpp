// Save states taken in the middle of a frame, through the real slots at the interrupt check's safe point:
// during a CPU-to-VRAM upload fed word by word, inside a polyline, and while a linked-list walk that the
// device service started runs. Each state is loaded after the GPU and the renderer were changed, runs to
// the frame's end and must end exactly as the run that went on from the save did.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_snapshot.h"
#include "core/crc32.h"
#include "devices/dma.h"
#include "devices/host_polls.h"
#include "devices/interrupts.h"
#include "execution/dirty_ram.h"
#include "execution/idle_skip.h"
#include "execution/interrupt_check.h"
#include "execution/scheduler.h"
#include "frontend/pump/console_hooks.h"
#include "frontend/pump/host_ticks.h"
#include "frontend/states/savestate.h"
#include "gpu/gp0.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/vram.h"
#include "netplay/netplay_rollback.h"
#include "osd_run_out.h"
#include "psx_cycles.h"
#include "psx_memory_map.h"
#include "support/busy_console.h"
#include "support/temp_dir.h"
#include "support/test_backend.h"

namespace KV_TEST_FILE {

constexpr u32 kBios = 0xB105C4EC, kEntry = 0x80010000;
constexpr u32 kWork = 0xBFC00100, kIdle = 0xBFC00200;
constexpr u32 kIndex = 0x1F0000;  // the feeder's position in its script, in guest RAM
constexpr u32 kGp0 = 0x1F801810, kDpcr = 0x1F8010F0, kMadr2 = 0x1F8010A0, kChcr2 = 0x1F8010A8;
constexpr u32 kList = 0x30000;
constexpr int kSlot = 3;

u32 s_now = 5000;
u32 fake_ticks() { return s_now; }

// The guest's script: words for the GP0 port, waits, the safe point (a check that may save there), a
// check at an unsafe interpreter site, and the start of a linked list from the device service.
enum Op { GP0, WAIT, SAFE_POINT, UNSAFE_POINT, LIST };
struct Step {
    Op op;
    u32 value;
};
std::vector<Step> s_script;
u32 s_first_boot = kWork;
bool s_list_active_at_save = false;
bool s_unsafe_saved = false;

// What the loaded moment ends with, and what the run from the save ended with.
struct FrameEnd {
    u32 vram_crc, gpustat;
    std::vector<u8> gpu_record;
    u32 core[NETPLAY_CORE_PARTS], sio[NETPLAY_SIO_PARTS];
    u32 av, aux, cd, spad, dma;
};
FrameEnd s_from_save, s_from_load;
FrameEnd* s_capture = nullptr;

FrameEnd frame_end(const CPUState& cpu)
{
    FrameEnd e{};
    e.vram_crc = crc32_compute(vram, sizeof vram);
    e.gpustat = gpu_read_gpustat();
    e.gpu_record.resize(gpu_snapshot_bytes());
    gpu_snapshot_write(e.gpu_record.data());
    CPUState copy;
    psx_netplay_rb_cpu_for_present_digest(&copy, &cpu);
    netplay_core_digest_parts(&copy, e.core);
    netplay_sio_digest_parts(e.sio);
    e.av = netplay_av_digest();
    e.aux = netplay_aux_digest();
    e.cd = netplay_cdrom_digest();
    e.spad = netplay_spad_digest();
    e.dma = netplay_dma_digest();
    return e;
}

void expect_same(const FrameEnd& a, const FrameEnd& b)
{
    EXPECT_EQ(a.vram_crc, b.vram_crc) << "VRAM";
    EXPECT_EQ(a.gpustat, b.gpustat) << "GPUSTAT";
    EXPECT_EQ(a.gpu_record, b.gpu_record) << "the GPU record";
    const char* core[NETPLAY_CORE_PARTS] = {"cpu", "clk", "tim", "ram", "dirty", "mod", "core"};
    for (int i = 0; i < NETPLAY_CORE_PARTS; i++)
        EXPECT_EQ(a.core[i], b.core[i]) << core[i];
    for (int i = 0; i < NETPLAY_SIO_PARTS; i++)
        EXPECT_EQ(a.sio[i], b.sio[i]) << "sio part " << i;
    EXPECT_EQ(a.av, b.av) << "av";
    EXPECT_EQ(a.aux, b.aux) << "aux";
    EXPECT_EQ(a.cd, b.cd) << "cd";
    EXPECT_EQ(a.spad, b.spad) << "spad";
    EXPECT_EQ(a.dma, b.dma) << "dma";
}

BusyConsole* s_console = nullptr;

void boot_fn(CPUState* cpu) { cpu->next_pc = s_first_boot; }

// Runs the script from where RAM says it stands, then the rest of the frame; a state load resumes here.
void work_fn(CPUState* cpu)
{
    u32 i = psx_load_le32(ram + kIndex);
    while (i < s_script.size()) {
        const Step step = s_script[i];
        psx_store_le32(ram + kIndex, ++i);
        switch (step.op) {
        case GP0:
            cpu->write32(kGp0, step.value);
            break;
        case WAIT:
            psx_advance_cycles(step.value);
            break;
        case UNSAFE_POINT:
            // The interpreter's pump in the middle of an instruction: no state may be taken here.
            g_cosim_dirty_pump_site = 5;
            g_dirty_safe_resume_pc = kWork;
            psx_check_interrupts_at(cpu, kWork);
            g_cosim_dirty_pump_site = 0;
            g_dirty_safe_resume_pc = 0;
            s_unsafe_saved = savestate_slot_exists(kSlot) != 0;
            break;
        case SAFE_POINT: {
            const bool saving = g_psx_savestate_pending != 0;
            s_list_active_at_save = dma_gpu_linked_list_active() != 0;
            psx_check_interrupts_at(cpu, kWork);
            if (saving) {
                // From here on the run is what a load of this moment does after the same steps.
                s_console->post_load_steps();
                psx_frontend_on_savestate_loaded();
            }
            break;
        }
        case LIST:
            cpu->write32(kDpcr, 0x800);
            cpu->write32(kMadr2, step.value);
            psx_in_device_service = 1;  // as when the device service starts it: the walk goes on in time
            cpu->write32(kChcr2, 0x01000401);
            psx_in_device_service = 0;
            break;
        }
    }
    // The rest of the frame, up to the next VBlank.
    for (u32 before = interrupts_get_cycles_since_vblank();;) {
        psx_advance_cycles(1024);
        const u32 now = interrupts_get_cycles_since_vblank();
        if (now < before)
            break;
        before = now;
    }
    if (s_capture)
        *s_capture = frame_end(*cpu);
    cpu->next_pc = 0;
}

// A safe point and nothing else: where the load is performed.
void idle_fn(CPUState* cpu)
{
    psx_check_interrupts_at(cpu, kIdle);
    cpu->next_pc = 0;
}

// The drawing state that the loaded moment must not inherit.
const std::vector<u32> kOtherDrawingState = {0xE2000000 | 0x0F3C7, 0xE6000002, 0xE5000000 | (30u << 11) | 17u,
                                             0xE3000000 | (40u << 10) | 40u, 0xE4000000 | (60u << 10) | 90u};

class SaveStateMidFrame : public testing::Test {
protected:
    void SetUp() override
    {
        host_ticks_set_source(fake_ticks);
        frontend_register_console_hooks();
        console.boot(dir);
        s_console = &console;
        g_idle_skip_enabled = 0;
        backend.add(0x1FC00000, boot_fn);
        backend.add(kWork & 0x1FFFFFFF, work_fn);
        backend.add(kIdle & 0x1FFFFFFF, idle_fn);
        backend.activate();
        savestate_set_title_blocked(0);
        savestate_set_content_scope(nullptr);
        savestate_set_disc_scope(0);
        savestate_configure(dir.file("states").c_str(), kBios, kEntry, "scph1001", 0);
        psx_store_le32(ram + kIndex, 0);
        s_list_active_at_save = s_unsafe_saved = false;
    }
    void TearDown() override
    {
        // The input guard a load raised runs on the test's clock: it ends with the test.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        host_osd_run_out();  // so do the saves' and loads' toasts
        host_ticks_set_source(nullptr);
        psx_host_polls_set(nullptr);
        cdrom_set_disc_swap_hooks(nullptr);
        s_console = nullptr;
        s_capture = nullptr;
        dma_init();
    }
    void run_from(u32 first)
    {
        s_first_boot = first;
        console.cpu.next_pc = 0xBFC00000;
        psx_scheduler_run(&console.cpu);
    }
    // Saves at the script's safe point and runs on to the frame's end; changes the GPU and the renderer;
    // loads the state, which runs the rest of the script to the frame's end again.
    void save_change_load(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(savestate_request_save(kSlot), 1);
        s_capture = &s_from_save;
        testing::internal::CaptureStderr();
        run_from(kWork);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(err.find("savestate: SAVED slot 3 @ pc=0xBFC00100"), std::string::npos) << err;

        for (u32 w : kOtherDrawingState)
            console.cpu.write32(kGp0, w);
        console.cpu.write32(kGp0, 0x60FF00FF);  // a flat rectangle: the renderer blends opaque again
        console.cpu.write32(kGp0, 0);
        console.cpu.write32(kGp0, 0x00100010);

        ASSERT_EQ(savestate_request_load(kSlot), 1);
        s_capture = &s_from_load;
        testing::internal::CaptureStderr();
        run_from(kIdle);
        err = testing::internal::GetCapturedStderr();
        ASSERT_NE(err.find("savestate: LOADED slot 3 -> resuming pc=0xBFC00100"), std::string::npos) << err;
        expect_same(s_from_save, s_from_load);
    }
    // A drawing state that the rest of the script depends on.
    static void drawing_state(std::vector<Step>& s)
    {
        for (u32 w : {0xE1000000u | 10u | 2u << 7, 0xE2000000u | 0x00421u, 0xE6000001u, 0xE5000000u | (4u << 11) | 6u,
                      0xE3000000u | (2u << 10) | 2u, 0xE4000000u | (200u << 10) | 300u})
            s.push_back({GP0, w});
    }
    // Draws that read the texture window, the mask bits, the offset and the area.
    static void dependent_draws(std::vector<Step>& s)
    {
        for (u32 w : {0x65000000u, 0x00140010u, 0x0000u, 0x00080010u,  // textured rectangle, raw
                      0x60FF8040u, 0x001E0005u, 0x00200140u,           // flat rectangle over the area's edge
                      0x40FFFFFFu, 0x00000000u, 0x00F00180u})          // line
            s.push_back({GP0, w});
    }

    TempDir dir;
    BusyConsole console;
    TestBackend backend;
};

TEST_F(SaveStateMidFrame, AStateTakenDuringAnUploadFedWordByWordEndsTheFrameAsTheSavedRunDid)
{
    std::vector<Step> s;
    drawing_state(s);
    s.push_back({GP0, 0xA0000000});
    s.push_back({GP0, 0x00000280});  // (640, 0)
    s.push_back({GP0, 0x00040010});  // 16 x 4
    for (u32 k = 0; k < 32; k++) {
        s.push_back({GP0, 0x03E07C1Fu ^ (k * 0x00210421u)});
        s.push_back({WAIT, 40});
        if (k == 11)
            s.push_back({SAFE_POINT, 0});
    }
    dependent_draws(s);
    s_script = s;
    save_change_load("upload");
    EXPECT_EQ(s_from_save.gpu_record, s_from_load.gpu_record);
}

TEST_F(SaveStateMidFrame, AStateTakenInsideAPolylineGoesOnDrawingIt)
{
    std::vector<Step> s;
    drawing_state(s);
    s.push_back({GP0, 0xE1000000 | 1u << 5});  // blend mode 1
    s.push_back({GP0, 0x5A00FF00});            // semi-transparent shaded polyline
    s.push_back({GP0, 0x00100010});
    s.push_back({GP0, 0x000000FF});
    s.push_back({GP0, 0x00300040});
    s.push_back({WAIT, 500});
    s.push_back({SAFE_POINT, 0});
    s.push_back({GP0, 0x00FF0000});
    s.push_back({GP0, 0x00500020});
    s.push_back({GP0, 0x0000FF00});
    s.push_back({GP0, 0x00600090});
    s.push_back({GP0, 0x55555555});
    dependent_draws(s);
    s_script = s;
    save_change_load("polyline");
}

TEST_F(SaveStateMidFrame, AStateTakenWhileTheDeviceServiceWalksAListFinishesTheWalk)
{
    // The list: drawing state, a command whose words straddle the save, more draws.
    std::vector<std::vector<u32>> nodes = {
        {0xE1000000 | 10u | 2u << 7, 0xE2000000 | 0x00421u, 0xE6000001u},
        {0xE5000000 | (4u << 11) | 6u, 0xE3000000 | (2u << 10) | 2u, 0xE4000000 | (200u << 10) | 300u},
        {0x38102030, 0x00100010, 0x00403020, 0x00100080, 0x00102030, 0x00800010, 0x00302010, 0x00800080},
        {0x65000000, 0x00140010, 0x0000, 0x00080010},
        {0x60FF8040, 0x001E0005, 0x00200140},
    };
    u32 at = kList;
    for (size_t n = 0; n < nodes.size(); n++) {
        const u32 next = n + 1 < nodes.size() ? at + 0x100 : 0xFFFFFF;
        psx_store_le32(ram + at, static_cast<u32>(nodes[n].size()) << 24 | next);
        for (size_t k = 0; k < nodes[n].size(); k++)
            psx_store_le32(ram + at + 4 * static_cast<u32>(k + 1), nodes[n][k]);
        at += 0x100;
    }
    for (u32 k = 0; k < 256; k++)  // a texture for the rectangle
        vram[k / 16 * VRAM_WIDTH + 640 + k % 16] = static_cast<u16>(k * 0x0421 + 1);
    s_script = {{LIST, kList}, {WAIT, 12}, {SAFE_POINT, 0}, {WAIT, 4}};
    save_change_load("linked list");
    EXPECT_TRUE(s_list_active_at_save) << "the walk was under way";
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
}

TEST_F(SaveStateMidFrame, ASaveAskedAtAnUnsafeSiteWaitsForASafeOne)
{
    s_script = {{GP0, 0xE1000001}, {UNSAFE_POINT, 0}, {WAIT, 100}, {SAFE_POINT, 0}};
    ASSERT_EQ(savestate_request_save(kSlot), 1);
    testing::internal::CaptureStderr();
    run_from(kWork);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(s_unsafe_saved) << "nothing was saved at the unsafe site";
    EXPECT_NE(err.find("savestate: deferring slot 3"), std::string::npos) << err;
    EXPECT_NE(err.find("savestate: SAVED slot 3 @ pc=0xBFC00100"), std::string::npos) << err;
    EXPECT_EQ(savestate_slot_exists(kSlot), 1);
}

// A state whose GPU section is the empty one of earlier builds is refused as a whole and the game goes on.
TEST_F(SaveStateMidFrame, AnImageWithTheOldEmptyGpuSectionIsRefused)
{
    s_script = {{GP0, 0xE1000001}, {SAFE_POINT, 0}};
    ASSERT_EQ(savestate_request_save(kSlot), 1);
    run_from(kWork);
    char path[SAVESTATE_PATH_MAX];
    ASSERT_EQ(savestate_slot_path(kSlot, path, sizeof path), 1);
    // Rebuild the image with section 7 emptied, as an image of those builds holds it.
    std::vector<u8> image;
    {
        FILE* f = std::fopen(path, "rb");
        ASSERT_NE(f, nullptr);
        u8 buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            image.insert(image.end(), buf, buf + n);
        std::fclose(f);
    }
    std::vector<u8> old(image.begin(), image.begin() + 36);
    const u32 count = psx_load_le32(image.data() + 28);
    size_t pos = 36;
    for (u32 i = 0; i < count; i++) {
        const u32 id = psx_load_le32(image.data() + pos);
        const u32 len = psx_load_le32(image.data() + pos + 8);
        if (id == 7) {
            u8 head[16] = {};
            psx_store_le32(head, 7);
            old.insert(old.end(), head, head + 16);
        } else {
            old.insert(old.end(), image.begin() + static_cast<long>(pos),
                       image.begin() + static_cast<long>(pos + 16 + len));
        }
        pos += 16 + len;
    }
    const u32 before = gpu_read_gpustat();
    ASSERT_EQ(savestate_request_load_blob_protocol(old.data(), old.size()), 1);
    psx_store_le32(ram + kIndex, 0);
    testing::internal::CaptureStderr();
    run_from(kIdle);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject — section 7 of 0 bytes is not valid"), std::string::npos) << err;
    EXPECT_EQ(savestate_take_load_completed(), 0);
    EXPECT_EQ(gpu_read_gpustat(), before) << "the running game was left as it was";
}

}  // namespace KV_TEST_FILE
