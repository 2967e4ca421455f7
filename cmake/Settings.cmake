# Deployment settings: values the program is built with. The defaults point at the local
# stand-in service so that a fresh clone builds and runs; a deployment sets its own.
set(TV_API_SERVERS "http://127.0.0.1:8790" CACHE STRING "Comma-separated API base URLs, in order of preference")
set(TV_ACCOUNT_SITE_ORIGIN "http://127.0.0.1:8790" CACHE STRING "Origin of the account service's web pages")
set(TV_UPDATE_ENDPOINTS "http://127.0.0.1:8790/updates/latest.json;http://127.0.0.1:8790/updates/latest.json"
    CACHE STRING "The two update endpoints (primary, plain-HTTP fallback)")
set(TV_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file that signs release packages")
