mkdir -p tamarind-quickstart && cd tamarind-quickstart
rm -f Tamarindports.txt RxDataLog.txt RxVerdict.txt

# Two simulated modems, COM1 and COM2; the simulator writes the port map for all thirty ports.
tamarind-devsim --map Tamarindports.txt COM1 COM2 >devsim.txt 2>devsim-status.txt &
devsim=$!
until [ -s Tamarindports.txt ]; do sleep 0.1; done

# Settings: every port 9600 baud, no parity, 8 data bits; an interval of 200 ms; run once.
for port in $(seq 30); do echo 9600,N,8; done >Tamarindinf.txt
echo 200 >>Tamarindinf.txt
echo 0 >>Tamarindinf.txt

# The job: a line for COM1 and one for COM2 in each step, and one check of COM1's first answer.
cat >TxData.txt <<'JOB'
COM1,ATZ<0d>
#expect OK
COM2,ATI<0d>
COM1,ATE0<0d>
COM2,AT<0d>
JOB

# Run that one job, then exit with 0 (every check passed), 1 (a check failed) or 2 (it did not run).
tamarind --exit-after-job
echo "exit status $?"
kill $devsim

# The receive log, the checks' verdicts and what the simulated devices saw.
for file in RxDataLog.txt RxVerdict.txt devsim.txt; do echo "== $file"; cat $file; done
