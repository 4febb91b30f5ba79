// The one shared HTTP client. (Filled in with page fetching.)
#pragma once

class HttpClient {};
