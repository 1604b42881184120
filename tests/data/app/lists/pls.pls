[playlist]
File1=a.wav
Title1=A
Length1=1
File2=Sub/c.wav
NumberOfEntries=2
Version=2
