# Peer packages for the benchmarks, in one library that every bench script
# shares: MORVANEL_PEER_LIB, or bench/out/peers. A missing peer is installed
# from the repositories R is configured with (MORVANEL_BENCH_NO_INSTALL=1
# compares with what is installed only); one that cannot be installed is
# reported and skipped. Source it from the package root.
peer_lib <- Sys.getenv("MORVANEL_PEER_LIB", file.path("bench", "out", "peers"))
dir.create(peer_lib, recursive = TRUE, showWarnings = FALSE)
peer_lib <- normalizePath(peer_lib)
# First, so that the newer versions installed for the peers win over older
# copies in the system library.
.libPaths(unique(c(peer_lib, .libPaths())))

# The system libraries the peers' dependencies build against: curl (for
# revtools, through httr and plotly) needs libcurl, topicmodels needs GSL.
# Installed once per run, when a peer is missing and apt is there.
peer_system_deps <- local({
  done <- FALSE
  function() {
    if (done || Sys.which("dpkg-query") == "") return(invisible())
    done <<- TRUE
    system2("bash", c("tools/apt-need.sh", "libcurl4-openssl-dev", "libgsl-dev"))
    invisible()
  }
})

# TRUE/FALSE per package: whether it can be loaded after trying to install it.
peers_available <- function(pkgs) {
  install <- Sys.getenv("MORVANEL_BENCH_NO_INSTALL") != "1"
  for (p in pkgs) {
    if (install && !requireNamespace(p, quietly = TRUE)) {
      peer_system_deps()
      try(utils::install.packages(p, lib = peer_lib, quiet = TRUE))
    }
  }
  have <- vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
  for (p in pkgs[!have]) cat(sprintf("peer %s: could not be installed, skipped\n", p))
  have
}
