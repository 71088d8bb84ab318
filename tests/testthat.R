library(testthat)
library(morvanel)

test_check("morvanel")
