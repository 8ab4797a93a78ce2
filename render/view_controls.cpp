#include "render/view_controls.h"

void ApplyViewKey(ViewControls& controls, const MSG& message) {
    if (message.message != WM_CHAR) {
        return;
    }
    switch (message.wParam & 0xFFFFu) {
        case 'h':
        case 'H':
            controls.help = !controls.help;
            break;
        case 'c':
        case 'C':
            controls.cells = !controls.cells;
            break;
        case 'r':
        case 'R':
            controls.rootSpheres = !controls.rootSpheres;
            break;
        case ' ':
            controls.paused = !controls.paused;
            controls.stepRequested = false;
            break;
        case 'n':
        case 'N':
            controls.stepRequested = controls.paused;
            break;
        case 'e':
        case 'E':
            controls.engine = OtherEngine(controls.engine);
            break;
        case 't':
        case 'T':
            controls.engineTime = !controls.engineTime;
            break;
        default:
            break;
    }
}

bool TakeSimulationFrame(ViewControls& controls) {
    if (!controls.paused) {
        return true;
    }
    const bool step = controls.stepRequested;
    controls.stepRequested = false;
    return step;
}
