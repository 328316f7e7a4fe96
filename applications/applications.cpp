#include "applications.h"

#include "services/gui/gui.h"
#include "services/input/input.h"
#include "services/intercom/intercom.h"
#include "services/loader/loader.h"
#include "services/network/network.h"
#include "services/storage/storage.h"
#include "services/usb_network/usb_network.h"
#include "services/web_server/web_server.h"
#include "zova/core/base.h"

// Services, in start order. Each service that comes adds its row at its place in this order:
// CliIntercomSrv, StorageSrv, USBSrv, IntercomSrv, PowerSrv, Supervisor, InputSrv,
// BackDisplaySrv, FrontDisplaySrv, LightSensorSrv, AudioSrv, WifiSrv, LoaderSrv,
// StatusLightsSrv, BleSrv, SntpSrv, MqttClientSrv, WebSrv, UpdateCheckerSrv, Gui, LottieSrv,
// StatusBarSrv, DesktopSrv, MatterSrv.
static const VantorInternalApplication vantor_services[] = {
    {.app = storage_srv,
     .name = "StorageSrv",
     .appid = "storage",
     .stack_size = 8192,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = usb_srv,
     .name = "USBSrv",
     .appid = "usb_srv",
     .stack_size = 4096,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = intercom_srv,
     .name = "IntercomSrv",
     .appid = "intercom",
     .stack_size = 2048,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = input_srv,
     .name = "InputSrv",
     .appid = "input",
     .stack_size = 1024,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = loader_srv,
     .name = "LoaderSrv",
     .appid = "loader",
     .stack_size = 2048,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = web_srv_start,
     .name = "WebSrv",
     .appid = "web_server",
     .stack_size = 8192,
     .flags = VantorInternalApplicationFlagDefault},
    {.app = gui_srv,
     .name = "Gui",
     .appid = "gui",
     .stack_size = 8192,
     .flags = VantorInternalApplicationFlagDefault},
};
const VantorInternalApplication* const VANTOR_SERVICES = vantor_services;
const size_t VANTOR_SERVICES_COUNT = ZOVA_COUNT_OF(vantor_services);

// The application tables hold a row for every application whose body is built. None is yet;
// an empty table is a null pointer with a count of 0.
const VantorInternalApplication* const VANTOR_APPS = nullptr;
const size_t VANTOR_APPS_COUNT = 0;

const VantorInternalApplication* const VANTOR_SYSTEM_APPS = nullptr;
const size_t VANTOR_SYSTEM_APPS_COUNT = 0;

const VantorInternalApplication* const VANTOR_DEBUG_APPS = nullptr;
const size_t VANTOR_DEBUG_APPS_COUNT = 0;

const VantorInternalApplication* const VANTOR_SETTINGS_APPS = nullptr;
const size_t VANTOR_SETTINGS_APPS_COUNT = 0;

// Start hooks, in order: command registry, IP stack, TCP command line, device name; each is
// added as its module comes.
static const VantorOnSystemStart vantor_on_system_start[] = {
    network_on_system_start,
};
const VantorOnSystemStart* const VANTOR_ON_SYSTEM_START = vantor_on_system_start;
const size_t VANTOR_ON_SYSTEM_START_COUNT = ZOVA_COUNT_OF(vantor_on_system_start);

const char VANTOR_AUTORUN_APP_NAME[] = "";
