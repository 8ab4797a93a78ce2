#include "demo/frame_loop.h"

#include "demo/simulation/collision_pass.h"
#include "demo/simulation/simulation_step.h"
#include "render/frame_rendering.h"
#include "render/window_setup.h"

std::int32_t RunFrames(Presentation& p, Scene& scene) {
    std::int32_t counter = 0;
    for (;;) {
        ++counter;
        PollOneMessage(p);
        BeginFrame(p);
        MoveAndFile(scene);
        const CollisionPassResult pass = CollisionPass(scene);
        DrawFrame(p, scene.spheres.data(), SPHERE_COUNT, counter);
        DrawOverlay(p, StatisticsOf(pass, counter));
        if (LastMessageIsQuit(p)) {
            return counter;
        }
    }
}
