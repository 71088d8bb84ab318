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

# Dependencies that Debian ships prebuilt as r-cran-<name> (stringi, which
# otherwise compiles ICU, SnowballC, RcppArmadillo ...) come from apt, which
# takes seconds where compiling them takes many minutes; what Debian lacks is
# left to install.packages(). Nothing happens without apt or root.
peer_debian_deps <- function(pkg) {
  if (Sys.which("apt-cache") == "" || Sys.which("dpkg-query") == "") return(invisible())
  deps <- tools::package_dependencies(pkg, which = c("Depends", "Imports", "LinkingTo"),
                                      recursive = TRUE)[[1]]
  deps <- deps[!vapply(deps, requireNamespace, logical(1), quietly = TRUE)]
  debs <- paste0("r-cran-", tolower(deps))
  # apt-cache knows a package only after the lists are refreshed, which
  # apt-need.sh does before its first install.
  system2("bash", c("tools/apt-need.sh", "r-cran-stringi"))
  known <- vapply(debs, function(d) {
    out <- suppressWarnings(system2("apt-cache", c("policy", d), stdout = TRUE, stderr = TRUE))
    any(grepl("Candidate: [0-9]", out))
  }, logical(1))
  if (any(known)) system2("bash", c("tools/apt-need.sh", debs[known]))
  invisible()
}

# Two compilers at once only when nothing else runs on the machine.
peer_ncpus <- function() {
  load <- tryCatch(as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]),
                   error = function(e) Inf, warning = function(w) Inf)
  if (load < 0.5) 2L else 1L
}

# TRUE/FALSE per package: whether it can be loaded after trying to install it.
peers_available <- function(pkgs) {
  install <- Sys.getenv("MORVANEL_BENCH_NO_INSTALL") != "1"
  for (p in pkgs) {
    if (install && !requireNamespace(p, quietly = TRUE)) {
      peer_system_deps()
      peer_debian_deps(p)
      try(utils::install.packages(p, lib = peer_lib, quiet = TRUE, Ncpus = peer_ncpus()))
    }
  }
  have <- vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
  for (p in pkgs[!have]) cat(sprintf("peer %s: could not be installed, skipped\n", p))
  have
}
