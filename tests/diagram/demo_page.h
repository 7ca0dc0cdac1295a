// A page with one shape of every marked kind, as an engineer's template
// would place them along a tunnel.
#pragma once

#include <string>

#include "diagram_support.h"

namespace tw::test {

inline std::string demo_page() {
    return page_contents({
        title_shape("PK01_SimNam", 1.5, 5.1), title_shape("PK01_FileTime", 4.2, 5.1),
        title_shape("PK01_SimTime", 6.9, 5.1),
        tunnel_shape("2", 1.2, 4.0), tunnel_shape("4", 3.0, 4.0), tunnel_shape("9", 4.8, 4.0),
        airflow_shape("1", 1.2, 2.6), airflow_shape("3", 3.0, 2.6), velocity_shape("1", 4.8, 2.6),
        temperature_shape("1", "1", 6.8, 3.2),
        damper_shape("1", 1.2, 1.2), fan_shape("1", 3.0, 1.2), jet_fan_shape("1", 4.8, 1.2),
        pressure_shape("1", 6.8, 1.0, false),
    });
}

}  // namespace tw::test
