ifdef X
else junk
else
