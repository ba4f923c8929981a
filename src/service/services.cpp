/*
 * Fills a Services from the process-wide sources; members not set here keep their defaults, and
 * the callables among them without one stay empty until the caller sets them.
 */
#include "service/services.hpp"

#include "auth/auth_middleware.hpp"
#include "config/pool_config.hpp"
#include "config/server_config.hpp"
#include "frame/queues.hpp"

namespace jox::service {

Services process_services(db::Database& database) {
    Services services;
    services.database = &database;
    services.clock = [] { return std::chrono::system_clock::now(); };
    services.read_config = [] { return config::read_config(); };
    // Must come before the login check and the daemon client, which take their key and address
    // from it.
    services.settings = config::server_config();
    services.login_check = auth::auth_middleware(database, services.settings.token_secret);
    services.queues = &frame::queues();
    services.daemon = std::make_shared<const storage::DaemonClient>(services.settings.daemon_address,
                                                                    storage::process_daemon_deadlines());
    return services;
}

}  // namespace jox::service
