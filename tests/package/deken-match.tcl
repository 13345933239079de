# Which Pd is offered which package, decided by Pd's own Find externals:
# its filename parser and architecture match, taken from Pd's
# tcl/pd_deken.tcl, on the platform each Pd reports (OS, CPU, float size
# as Pd-core sends them to the GUI).  Exits 1 if any package is offered
# where it should not be or not offered where it should.
#   tclsh deken-match.tcl PD_DEKEN_TCL DEK...
lassign $argv deken_tcl
set deks [lrange $argv 1 end]
set f [open $deken_tcl]
set source [read $f]
close $f

namespace eval ::deken::utilities {}
set ::deken::searchtype objects
set ::deken::userplatform ""
# the CPU substitutes, then the two procedures, as they stand in Pd
foreach line [split $source "\n"] {
    if {[regexp {^set ::deken::architecture_substitutes\(} $line]} { eval $line }
}
foreach name {::deken::utilities::parse_filename ::deken::architecture_match} {
    set at [string first "proc $name " $source]
    if {$at < 0} { puts "FAIL: no $name in $deken_tcl"; exit 1 }
    set body ""
    foreach line [split [string range $source $at end] "\n"] {
        append body $line "\n"
        if {[info complete $body]} break
    }
    eval $body
}

# the platforms of each Pd, and what each package name must match
set platforms {{Darwin amd64} {Darwin arm64} {Linux amd64} {Linux arm64} {Linux armv7} {Windows amd64}}
set failures 0
foreach dek $deks {
    set name [file tail $dek]
    lassign [::deken::utilities::parse_filename $name] pkg version archs
    # what it must match comes from Pd's parser too: one it read no Pd's
    # platform from would be offered to none, and pass every comparison
    set offered 0
    foreach p $platforms {
        lassign $p os machine
        set ::deken::platform(os) $os
        set ::deken::platform(machine) $machine
        set ::deken::platform(bits) 64
        set ::deken::platform(floatsize) 32
        set want [expr {[lsearch -exact $archs "$os-$machine-32"] >= 0}]
        set got [::deken::architecture_match $archs]
        incr offered $got
        if {$got != $want} {
            puts "FAIL: $name is [expr {$got ? {} : {not }}]offered to Pd on $os $machine"
            incr failures
        } elseif {$got && $os eq "Darwin"} {
            puts "offered to Pd on $os $machine: $name"
        }
    }
    if {!$offered} {
        puts "FAIL: $name is offered to no Pd (tags read: '$archs')"
        incr failures
    }
}
exit [expr {$failures > 0}]
