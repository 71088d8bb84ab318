# Inputs built to exhaust a reader; bench/xml_bombs.R uses them too.

# An EndNote XML file whose title is entity `a<levels>`, each entity `width`
# references to the one below it, the lowest `seed`.
entity_bomb <- function(levels, width, seed) {
  body <- vapply(seq_len(levels), function(i) {
    if (i == 1L) seed else strrep(sprintf("&a%d;", i - 1L), width)
  }, "")
  paste0("<?xml version=\"1.0\"?><!DOCTYPE xml [",
         paste(sprintf("<!ENTITY a%d \"%s\">", seq_len(levels), body), collapse = ""), "]>",
         "<xml><records><record><titles><title>&a", levels, ";</title></titles>",
         "</record></records></xml>")
}
