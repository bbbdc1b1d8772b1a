a: b
	echo x
ifdef A
endif
